-- What the migrations leave behind: the foreign keys the REST embeds follow,
-- row-level security on every table with one policy per command for signed-in
-- users, procedures and helpers that run as their owner with a pinned search
-- path and that only the right roles may call, and the nightly cleanup where
-- pg_cron lives.
\set ON_ERROR_STOP on
begin;
\ir lib/prueba.sql

-- Foreign keys: name, target and deletion rule.
do $$
declare
  f record;
begin
  for f in
    select * from (values
      ('mensajes', 'mensajes_de_fkey', 'perfiles', 'de'),
      ('mensajes', 'mensajes_para_fkey', 'perfiles', 'para'),
      ('mensajes', 'mensajes_sedeta_id_fkey', 'sedetas', 'sedeta_id'),
      ('miembros', 'miembros_usuario_id_fkey', 'perfiles', 'usuario_id'),
      ('miembros', 'miembros_sedeta_id_fkey', 'sedetas', 'sedeta_id')
    ) as v(tabla, nombre, destino, columna)
  loop
    perform prueba.afirmar(exists (
      select 1 from pg_constraint c
      where c.conname = f.nombre and c.contype = 'f' and c.confdeltype = 'c'
        and c.conrelid = ('public.' || f.tabla)::regclass
        and c.confrelid = ('public.' || f.destino)::regclass
        and c.conkey = array[(select attnum from pg_attribute
                              where attrelid = c.conrelid and attname = f.columna)]
    ), format('%s: %s(%s) -> %s on delete cascade', f.nombre, f.tabla, f.columna, f.destino));
  end loop;
  perform prueba.afirmar(exists (
    select 1 from pg_constraint c
    where c.conname = 'perfiles_id_fkey' and c.confdeltype = 'c'
      and c.confrelid = 'auth.users'::regclass), 'perfiles.id -> auth.users on delete cascade');
  -- Exactly two relationships from messages to profiles, hence the hint in the poll.
  perform prueba.afirmar((select count(*) from pg_constraint
                          where conrelid = 'public.mensajes'::regclass
                            and confrelid = 'public.perfiles'::regclass) = 2,
                         'mensajes points to perfiles twice');
end $$;

-- Row-level security: on, one permissive policy per command, all for
-- `authenticated`, and no policy at all for the commands that only the
-- procedures may carry out.
do $$
declare
  t text;
  v_esperadas text;
  v_reales text;
begin
  foreach t in array array['perfiles', 'sedetas', 'miembros', 'mensajes'] loop
    perform prueba.afirmar((select relrowsecurity from pg_class where oid = ('public.' || t)::regclass),
                           t || ' has row-level security');
  end loop;
  perform prueba.afirmar(not exists (
    select 1 from pg_policies where schemaname = 'public' and roles <> '{authenticated}'),
    'every policy is for authenticated only');
  perform prueba.afirmar(not exists (
    select 1 from pg_policies where schemaname = 'public'
    group by tablename, cmd having count(*) > 1), 'one policy per table and command');
  select string_agg(tablename || ':' || cmd, ' ' order by tablename, cmd) into v_reales
  from pg_policies where schemaname = 'public';
  v_esperadas := 'mensajes:INSERT mensajes:SELECT mensajes:UPDATE miembros:SELECT perfiles:INSERT '
                 'perfiles:SELECT perfiles:UPDATE sedetas:SELECT';
  perform prueba.afirmar(v_reales = v_esperadas, 'policies are ' || v_esperadas || ', not ' || v_reales);
  perform prueba.afirmar(not exists (
    select 1 from pg_policies where schemaname = 'public'
      and coalesce(qual, '') || coalesce(with_check, '') like '%auth.uid()%'
      and coalesce(qual, '') || coalesce(with_check, '') !~ 'SELECT auth\.uid\(\)'),
    'policies call auth.uid() once per statement, as (select auth.uid())');
end $$;

-- Functions: the four procedures and every helper run as their owner with an
-- empty search path; procedures only for authenticated; helpers not for anon.
do $$
declare
  f record;
begin
  for f in
    select p.oid::regprocedure as firma, p.prosecdef, p.proconfig, n.nspname, p.proname
    from pg_proc p join pg_namespace n on n.oid = p.pronamespace
    where n.nspname in ('public', 'privado')
  loop
    perform prueba.afirmar(f.proconfig @> array['search_path=""'],
                           f.firma || ' pins an empty search_path');
    perform prueba.afirmar(not has_function_privilege('anon', f.firma, 'execute'),
                           'anon may not execute ' || f.firma);
    if f.nspname = 'public' then
      perform prueba.afirmar(f.prosecdef, f.firma || ' is security definer');
      perform prueba.afirmar(has_function_privilege('authenticated', f.firma, 'execute'),
                             'authenticated may execute ' || f.firma);
      perform prueba.afirmar(not has_function_privilege('service_role', f.firma, 'execute'),
                             'service_role may not execute ' || f.firma);
    end if;
  end loop;
  perform prueba.afirmar((select count(*) from pg_proc p join pg_namespace n on n.oid = p.pronamespace
                          where n.nspname = 'public'
                            and p.proname in ('unirse_sedeta', 'crear_sedeta', 'aprobar_miembro', 'eliminar_mi_cuenta')) = 4,
                         'the four procedures exist');
  perform prueba.afirmar((select prosecdef from pg_proc where oid = 'privado.perfil_visible(uuid, text)'::regprocedure),
                         'the rules'' helpers are security definer');
end $$;

-- The poll's partial index and the indexes of the rules.
do $$
begin
  perform prueba.afirmar(exists (
    select 1 from pg_indexes where indexname = 'mensajes_pendientes_idx'
      and indexdef like '%(para, id) WHERE (NOT entregado)'), 'partial index of the poll');
  perform prueba.afirmar(exists (
    select 1 from pg_indexes where tablename = 'miembros' and indexdef like '%(usuario_id%'),
    'memberships indexed by user');
end $$;

-- The nightly cleanup: scheduled once where pg_cron lives, left out elsewhere.
do $$
begin
  if current_database() = current_setting('cron.database_name', true) then
    perform prueba.afirmar((select count(*) from cron.job where jobname = 'borrar-mensajes-viejos'
                              and schedule = '0 3 * * *'
                              and command = 'select privado.borrar_mensajes_viejos()') = 1,
                           'the cleanup is scheduled once, nightly');
  else
    perform prueba.afirmar(not exists (select 1 from pg_extension where extname = 'pg_cron'),
                           'no pg_cron outside its database');
  end if;
end $$;

rollback;
