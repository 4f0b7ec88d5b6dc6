-- The four remote procedures, the only road by which sedetas and memberships
-- change. Each runs as its owner (security definer) with an empty search_path,
-- acts only for the calling user, and refuses with a sentence in Spanish that
-- the panel shows as it comes (raise exception gives SQLSTATE P0001, which the
-- REST interface answers with status 400 and the sentence as "message").
-- Each returns nothing (the REST interface answers 204); unirse_sedeta sets
-- that status itself, as it answers its refusal of a wrong code.

-- Gives the user a profile when they have none yet (an account made before
-- the sign-up trigger existed, or a profile lost some other way), named from
-- the sign-up metadata, so that a membership always has its profile.
create or replace function privado.asegurar_perfil(p_id uuid) returns void
language sql security definer set search_path = ''
as $$
  insert into public.perfiles (id, nombre)
  select u.id, nullif(left(btrim(u.raw_user_meta_data ->> 'nombre'), 320), '')
  from auth.users u
  where u.id = p_id
  on conflict (id) do nothing
$$;
revoke all on function privado.asegurar_perfil(uuid) from public, anon, authenticated;

-- Wrong sedeta codes, one row per failed join, so that codes cannot be
-- guessed: after a few within a minute a user is refused for a while. Each
-- user's old rows go at their next failure.
create table if not exists privado.uniones_fallidas (
  usuario_id uuid not null references auth.users (id) on delete cascade,
  momento timestamptz not null default now()
);
create index if not exists uniones_fallidas_usuario on privado.uniones_fallidas (usuario_id, momento);
revoke all on privado.uniones_fallidas from public, anon, authenticated, service_role;

-- A database where `unirse_sedeta` returns void gets it dropped here: `create
-- or replace` cannot change the return type to the json it answers below.
do $$
begin
  if exists (select 1 from pg_proc p
             where p.oid = 'public.unirse_sedeta(text, text)'::regprocedure::oid
               and p.prorettype = 'void'::regtype) then
    drop function public.unirse_sedeta(text, text);
  end if;
exception
  when undefined_function then null;
end $$;

-- Ask to join the sedeta with this code: a waiting request with the role of a
-- plain member, which an admin of the sedeta approves. A wrong code must be
-- counted even though the request fails, and a raised error would undo the
-- count: so that one refusal is answered, not raised, with the REST
-- interface's error body and status 400 (`response.status`), and the
-- transaction commits. When the request was made it answers 204, no body.
create or replace function public.unirse_sedeta(p_codigo text, p_area text)
returns json
language plpgsql security definer set search_path = ''
as $$
declare
  v_yo uuid := auth.uid();
  v_codigo text := upper(btrim(coalesce(p_codigo, '')));
  v_area text := btrim(coalesce(p_area, ''));
  v_sedeta bigint;
  v_estado text;
  v_fallos int;
begin
  if v_yo is null then
    raise exception 'No ha iniciado sesión.';
  end if;
  if v_codigo = '' then
    raise exception 'Escriba el código de la sedeta.';
  end if;
  if char_length(v_area) > 80 then
    raise exception 'El área no puede pasar de 80 caracteres.';
  end if;

  -- One user's joins wait for each other here, so that parallel guesses are
  -- counted too.
  perform pg_advisory_xact_lock(hashtextextended('unirse_sedeta:' || v_yo::text, 0));
  select count(*) into v_fallos from privado.uniones_fallidas f
  where f.usuario_id = v_yo and f.momento > now() - interval '1 minute';
  if v_fallos >= 5 then
    raise exception 'Join rate limit reached: too many wrong codes. Try again in a few minutes.';
  end if;

  select s.id into v_sedeta from public.sedetas s where s.codigo = v_codigo;
  if v_sedeta is null then
    delete from privado.uniones_fallidas f
    where f.usuario_id = v_yo and f.momento <= now() - interval '1 minute';
    insert into privado.uniones_fallidas (usuario_id) values (v_yo);
    perform set_config('response.status', '400', true);
    return json_build_object('code', 'P0001', 'details', null, 'hint', null,
                             'message', 'No existe una sedeta con ese código.');
  end if;

  select m.estado into v_estado
  from public.miembros m where m.sedeta_id = v_sedeta and m.usuario_id = v_yo;
  if v_estado = 'aprobado' then
    raise exception 'Ya es miembro de esta sedeta.';
  elsif v_estado is not null then
    raise exception 'Ya pidió entrar a esta sedeta. Espere la aprobación del administrador.';
  end if;

  perform privado.asegurar_perfil(v_yo);
  insert into public.miembros (sedeta_id, usuario_id, area, rol, estado)
  values (v_sedeta, v_yo, v_area, 'miembro', 'pendiente')
  on conflict (sedeta_id, usuario_id) do nothing;
  if not found then
    -- A second request that raced the first one.
    raise exception 'Ya pidió entrar a esta sedeta. Espere la aprobación del administrador.';
  end if;
  -- A request made: 204, no body.
  perform set_config('response.status', '204', true);
  return null;
end;
$$;

-- Create a sedeta; its creator becomes its approved admin.
create or replace function public.crear_sedeta(p_codigo text, p_nombre text)
returns void
language plpgsql security definer set search_path = ''
as $$
declare
  v_yo uuid := auth.uid();
  v_codigo text := upper(btrim(coalesce(p_codigo, '')));
  v_nombre text := btrim(coalesce(p_nombre, ''));
  v_sedeta bigint;
begin
  if v_yo is null then
    raise exception 'No ha iniciado sesión.';
  end if;
  if v_codigo = '' then
    raise exception 'Escriba un código para la sedeta.';
  end if;
  if v_codigo !~ '^[A-Z0-9]{4,20}$' then
    raise exception 'El código debe tener de 4 a 20 letras o números, sin espacios ni acentos.';
  end if;
  if v_nombre = '' then
    raise exception 'Escriba el nombre de la sedeta.';
  end if;
  if char_length(v_nombre) > 80 then
    raise exception 'El nombre de la sedeta no puede pasar de 80 caracteres.';
  end if;

  insert into public.sedetas (codigo, nombre)
  values (v_codigo, v_nombre)
  on conflict (codigo) do nothing
  returning id into v_sedeta;
  if v_sedeta is null then
    raise exception 'Ese código ya está en uso. Elija otro.';
  end if;

  perform privado.asegurar_perfil(v_yo);
  insert into public.miembros (sedeta_id, usuario_id, area, rol, estado)
  values (v_sedeta, v_yo, '', 'admin', 'aprobado');
end;
$$;

-- Approve a waiting request; only an approved admin of that sedeta may.
create or replace function public.aprobar_miembro(p_sedeta bigint, p_usuario uuid)
returns void
language plpgsql security definer set search_path = ''
as $$
declare
  v_yo uuid := auth.uid();
begin
  if v_yo is null then
    raise exception 'No ha iniciado sesión.';
  end if;
  -- Checked first, so that no one else learns whether a request exists.
  if not exists (
    select 1 from public.miembros m
    where m.sedeta_id = p_sedeta and m.usuario_id = v_yo
      and m.estado = 'aprobado' and m.rol = 'admin'
  ) then
    raise exception 'Solo un administrador de esta sedeta puede aprobar solicitudes.';
  end if;

  update public.miembros m set estado = 'aprobado'
  where m.sedeta_id = p_sedeta and m.usuario_id = p_usuario and m.estado = 'pendiente';
  if not found then
    raise exception 'No hay una solicitud pendiente de esa persona en esta sedeta.';
  end if;
end;
$$;

-- Delete the caller's account and everything that hangs on it: deleting the
-- user deletes the profile, and with it the memberships and the messages sent
-- and received. Calling it again for an account already gone succeeds, so the
-- panel can finish signing out.
create or replace function public.eliminar_mi_cuenta()
returns void
language plpgsql security definer set search_path = ''
as $$
declare
  v_yo uuid := auth.uid();
  v_sedetas bigint[];
begin
  if v_yo is null then
    raise exception 'No ha iniciado sesión.';
  end if;

  select coalesce(array_agg(m.sedeta_id), '{}') into v_sedetas
  from public.miembros m where m.usuario_id = v_yo;

  delete from auth.users u where u.id = v_yo;

  -- A sedeta with no approved member left can never approve anyone again:
  -- it goes, with the requests still waiting in it, and frees its code.
  delete from public.sedetas s
  where s.id = any (v_sedetas)
    and not exists (
      select 1 from public.miembros m where m.sedeta_id = s.id and m.estado = 'aprobado');

  -- A sedeta that lost its last admin passes to its longest-standing
  -- approved member, so that its requests can still be approved.
  update public.miembros m set rol = 'admin'
  from (
    select distinct on (c.sedeta_id) c.sedeta_id, c.usuario_id
    from public.miembros c
    where c.sedeta_id = any (v_sedetas) and c.estado = 'aprobado'
      and not exists (
        select 1 from public.miembros a
        where a.sedeta_id = c.sedeta_id and a.estado = 'aprobado' and a.rol = 'admin')
    order by c.sedeta_id, c.creado, c.usuario_id
  ) heredero
  where m.sedeta_id = heredero.sedeta_id and m.usuario_id = heredero.usuario_id;
end;
$$;

revoke all on function
  public.unirse_sedeta(text, text),
  public.crear_sedeta(text, text),
  public.aprobar_miembro(bigint, uuid),
  public.eliminar_mi_cuenta()
from public, anon, service_role;
grant execute on function
  public.unirse_sedeta(text, text),
  public.crear_sedeta(text, text),
  public.aprobar_miembro(bigint, uuid),
  public.eliminar_mi_cuenta()
to authenticated;
