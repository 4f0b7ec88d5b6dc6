-- The test world, made as the database owner:
--   sedeta S1 "OFICINA1": ana (approved admin), beto (approved), gil (approved,
--                         radar "nadie"), carla (request waiting)
--   sedeta S2 "TALLER22": dora (approved admin), ema (approved)
--   fede and hugo belong to no sedeta; hugo's radar is "todos"
--   nuevo has an account but no profile yet
--   m1: ana -> beto in S1, waiting; m2: beto -> ana in S1, waiting
-- Names are written {ana}, {S1}, {m1} in the cases.

insert into prueba.nombres (nombre, valor)
select n, gen_random_uuid()::text
from unnest(array['ana', 'beto', 'carla', 'gil', 'dora', 'ema', 'fede', 'hugo', 'nuevo']) n;

insert into auth.users (id, email, raw_user_meta_data, email_confirmed_at)
select valor::uuid, nombre || '@tembrel.test', jsonb_build_object('nombre', initcap(nombre)), now()
from prueba.nombres;

delete from public.perfiles where id = prueba.id('nuevo')::uuid;
update public.perfiles set radar = 'nadie' where id = prueba.id('gil')::uuid;
update public.perfiles set radar = 'todos' where id = prueba.id('hugo')::uuid;

with s as (
  insert into public.sedetas (codigo, nombre) values ('OFICINA1', 'Oficina'), ('TALLER22', 'Taller')
  returning id, codigo
)
insert into prueba.nombres (nombre, valor)
select case codigo when 'OFICINA1' then 'S1' else 'S2' end, id::text from s;

insert into public.miembros (sedeta_id, usuario_id, area, rol, estado)
select prueba.id(s)::bigint, prueba.id(u)::uuid, a, r, e
from (values
  ('S1', 'ana', '', 'admin', 'aprobado'),
  ('S1', 'beto', 'Ventas', 'miembro', 'aprobado'),
  ('S1', 'gil', 'Caja', 'miembro', 'aprobado'),
  ('S1', 'carla', 'Almacén', 'miembro', 'pendiente'),
  ('S2', 'dora', '', 'admin', 'aprobado'),
  ('S2', 'ema', '', 'miembro', 'aprobado')
) as v(s, u, a, r, e);

with m as (
  insert into public.mensajes (de, para, tipo, texto, sedeta_id)
  values (prueba.id('ana')::uuid, prueba.id('beto')::uuid, 'mensaje', 'Hola Beto', prueba.id('S1')::bigint),
         (prueba.id('beto')::uuid, prueba.id('ana')::uuid, 'mensaje', 'Hola Ana', prueba.id('S1')::bigint)
  returning id, de
)
insert into prueba.nombres (nombre, valor)
select case when de = prueba.id('ana')::uuid then 'm1' else 'm2' end, id::text from m;
