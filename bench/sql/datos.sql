-- The data of the schema benchmark, loaded by bench/sql/esquema.sh into a
-- throw-away database; :filas is the size of `mensajes`.
\set ON_ERROR_STOP on

-- Two colleagues of one sedeta plus 198 other users; messages among all 200,
-- everything but the newest thousand delivered, as the table looks in use.
insert into auth.users (email, raw_user_meta_data)
select 'u' || i || '@tembrel.test', jsonb_build_object('nombre', 'U' || i) from generate_series(0, 199) i;
create table public.gente as
select (row_number() over (order by u.email)) - 1 as n, u.id from auth.users u;
insert into public.sedetas (codigo, nombre) values ('BANCO1', 'Banco');
insert into public.miembros (sedeta_id, usuario_id, rol, estado)
select s.id, g.id, 'miembro', 'aprobado' from public.sedetas s, public.gente g where g.n < 2;

insert into public.mensajes (de, para, texto, entregado, creado)
select de.id, para.id, 'aviso ' || i, i <= :filas - 1000, now() - ((:filas - i) || ' seconds')::interval
from generate_series(1, :filas) i
join public.gente de on de.n = (i * 7 + 3) % 200
join public.gente para on para.n = i % 200;
-- 50 messages waiting for user 0, for the poll to find, and 200 batches of 50
-- waiting for user 2, for the delivered mark to find a fresh batch each time.
insert into public.mensajes (de, para, texto)
select (select id from public.gente where n = 1), (select id from public.gente where n = 0), 'pendiente ' || i
from generate_series(1, 50) i;
insert into public.mensajes (de, para, texto)
select (select id from public.gente where n = 1), (select id from public.gente where n = 2), 'lote ' || i
from generate_series(1, 200 * 50) i;
vacuum analyze public.mensajes;
