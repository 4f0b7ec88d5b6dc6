-- The poll (para = me, entregado = false, by id, at most 50) is answered from
-- the partial index, as the signed-in recipient and under the access rules,
-- with 10^5 messages in the table, most of them delivered.
\set ON_ERROR_STOP on
begin;
\ir lib/prueba.sql
\ir lib/mundo.sql

-- 10^5 messages among 200 users, as the table looks in use: everything but
-- the newest thousand already delivered. beto receives one in every 200.
insert into auth.users (email)
select 'u' || i || '@tembrel.test' from generate_series(1, 199) i;
create temporary table gente as
select n, id from (
  select row_number() over (order by id) - 1 as n, id from perfiles where id <> prueba.id('beto')::uuid) x
where n < 199
union all select 199, prueba.id('beto')::uuid;
delete from mensajes;
insert into mensajes (de, para, texto, entregado, creado)
select de.id, para.id, 'aviso ' || i, i <= 99000, now() - ((100000 - i) || ' seconds')::interval
from generate_series(1, 100000) i
join gente de on de.n = (i * 7 + 3) % 200
join gente para on para.n = i % 200;
analyze mensajes;

create function prueba.plan_del_sondeo() returns text
language plpgsql as $$
declare
  v_linea text;
  v_plan text := '';
begin
  -- The statement as the local service sends it for the floating page's GET.
  for v_linea in execute format($q$
    explain select m.id, m.de, m.sedeta_id, m.tipo, m.texto, m.efecto, m.cita,
      (select to_jsonb(p) from (select nombre, estilo, disfraz, radar from public.perfiles where id = m.de) p) as perfiles,
      (select to_jsonb(s) from (select codigo from public.sedetas where id = m.sedeta_id) s) as sedetas
    from public.mensajes m
    where m.para = %L and m.entregado = false
    order by m.id asc limit 50 $q$, prueba.id('beto'))
  loop
    v_plan := v_plan || v_linea || E'\n';
  end loop;
  return v_plan;
end $$;
grant usage on schema prueba to authenticated;
grant execute on function prueba.plan_del_sondeo(), prueba.id(text) to authenticated;
grant select on prueba.nombres to authenticated;

select prueba.como('beto');
select prueba.plan_del_sondeo() as plan \gset
reset role;
\echo :plan
select prueba.afirmar(strpos(:'plan', 'mensajes_pendientes_idx') > 0,
                      'the poll reads the partial index mensajes_pendientes_idx');
select prueba.afirmar(strpos(:'plan', 'Seq Scan on mensajes') = 0, 'the poll never scans the messages table');
select prueba.afirmar(strpos(:'plan', 'Sort') = 0, 'the index gives the order: no sort');

-- Under the rules beto sees exactly his five waiting messages.
select prueba.como('beto');
select count(*) as vistos from (
  select id from mensajes where para = prueba.id('beto')::uuid and entregado = false order by id limit 50) x \gset
reset role;
select prueba.afirmar(:vistos = 5, 'the poll answers the five messages waiting for beto');

rollback;
