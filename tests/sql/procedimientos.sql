-- The four remote procedures: what each changes when it succeeds, and the
-- exact sentence with which it refuses (the panel shows it as it comes).
\set ON_ERROR_STOP on
begin;
\ir lib/prueba.sql
\ir lib/mundo.sql

insert into prueba.casos (que, actor, sentencia, esperado, antes) values
-- unirse_sedeta
('join by code',                       'fede',  'select unirse_sedeta(''OFICINA1'', ''Ventas'')', '1', null),
('join by code in lower case, spaced', 'fede',  'select unirse_sedeta(''  oficina1 '', null)', '1', null),
('join without code',                  'fede',  'select unirse_sedeta(''  '', ''Ventas'')',
   'error P0001: Escriba el código de la sedeta.', null),
('join with a null code',              'fede',  'select unirse_sedeta(null, null)',
   'error P0001: Escriba el código de la sedeta.', null),
-- (answered rather than raised, so that it is counted: see limite_uniones.sql)
('join with an unknown code',          'fede',  'select unirse_sedeta(''NOEXISTE'', '''')', '1', null),
('join with a long area',              'fede',  'select unirse_sedeta(''OFICINA1'', repeat(''a'', 81))',
   'error P0001: El área no puede pasar de 80 caracteres.', null),
('join twice, still waiting',          'carla', 'select unirse_sedeta(''OFICINA1'', '''')',
   'error P0001: Ya pidió entrar a esta sedeta. Espere la aprobación del administrador.', null),
('join twice, already approved',       'beto',  'select unirse_sedeta(''oficina1'', '''')',
   'error P0001: Ya es miembro de esta sedeta.', null),
('join one''s own sedeta as its admin', 'ana',  'select unirse_sedeta(''OFICINA1'', '''')',
   'error P0001: Ya es miembro de esta sedeta.', null),
('join a second sedeta',               'beto',  'select unirse_sedeta(''TALLER22'', '''')', '1', null),
('join without a profile',             'nuevo', 'select unirse_sedeta(''OFICINA1'', '''')', '1', null),
('join without a token',               'anon',  'select unirse_sedeta(''OFICINA1'', '''')', 'sin permiso', null),
-- crear_sedeta
('create',                             'fede',  'select crear_sedeta(''Nueva01'', ''Nueva'')', '1', null),
('create without code',                'fede',  'select crear_sedeta('''', ''Nueva'')',
   'error P0001: Escriba un código para la sedeta.', null),
('create with a space in the code',    'fede',  'select crear_sedeta(''MI SEDE'', ''Nueva'')',
   'error P0001: El código debe tener de 4 a 20 letras o números, sin espacios ni acentos.', null),
('create with an accent in the code',  'fede',  'select crear_sedeta(''NIÑOS1'', ''Nueva'')',
   'error P0001: El código debe tener de 4 a 20 letras o números, sin espacios ni acentos.', null),
('create with a short code',           'fede',  'select crear_sedeta(''ABC'', ''Nueva'')',
   'error P0001: El código debe tener de 4 a 20 letras o números, sin espacios ni acentos.', null),
('create with a long code',            'fede',  'select crear_sedeta(repeat(''A'', 21), ''Nueva'')',
   'error P0001: El código debe tener de 4 a 20 letras o números, sin espacios ni acentos.', null),
('create with a 20-character code',    'fede',  'select crear_sedeta(repeat(''A'', 20), ''Nueva'')', '1', null),
('create without name',                'fede',  'select crear_sedeta(''NUEVA01'', ''   '')',
   'error P0001: Escriba el nombre de la sedeta.', null),
('create with a null name',            'fede',  'select crear_sedeta(''NUEVA01'', null)',
   'error P0001: Escriba el nombre de la sedeta.', null),
('create with a long name',            'fede',  'select crear_sedeta(''NUEVA01'', repeat(''n'', 81))',
   'error P0001: El nombre de la sedeta no puede pasar de 80 caracteres.', null),
('create with a taken code',           'fede',  'select crear_sedeta(''OFICINA1'', ''Otra'')',
   'error P0001: Ese código ya está en uso. Elija otro.', null),
('create with a taken code, other case','fede', 'select crear_sedeta(''oficina1'', ''Otra'')',
   'error P0001: Ese código ya está en uso. Elija otro.', null),
('create without a token',             'anon',  'select crear_sedeta(''NUEVA01'', ''Nueva'')', 'sin permiso', null),
-- aprobar_miembro
('approve as the admin',               'ana',   'select aprobar_miembro({S1}, {carla})', '1', null),
('approve with the ids as text',       'ana',   'select aprobar_miembro(({S1})::text::bigint, ({carla})::text::uuid)', '1', null),
('approve as a plain member',          'beto',  'select aprobar_miembro({S1}, {carla})',
   'error P0001: Solo un administrador de esta sedeta puede aprobar solicitudes.', null),
('approve as the requester',           'carla', 'select aprobar_miembro({S1}, {carla})',
   'error P0001: Solo un administrador de esta sedeta puede aprobar solicitudes.', null),
('approve in another sedeta',          'dora',  'select aprobar_miembro({S1}, {carla})',
   'error P0001: Solo un administrador de esta sedeta puede aprobar solicitudes.', null),
('approve as a stranger',              'fede',  'select aprobar_miembro({S1}, {carla})',
   'error P0001: Solo un administrador de esta sedeta puede aprobar solicitudes.', null),
('approve as an admin still waiting',  'fede',  'select aprobar_miembro({S1}, {carla})',
   'error P0001: Solo un administrador de esta sedeta puede aprobar solicitudes.',
   'insert into miembros (sedeta_id, usuario_id, rol, estado) values ({S1}, {fede}, ''admin'', ''pendiente'')'),
('approve someone already approved',   'ana',   'select aprobar_miembro({S1}, {beto})',
   'error P0001: No hay una solicitud pendiente de esa persona en esta sedeta.', null),
('approve someone who never asked',    'ana',   'select aprobar_miembro({S1}, {fede})',
   'error P0001: No hay una solicitud pendiente de esa persona en esta sedeta.', null),
('approve a request of another sedeta','dora',  'select aprobar_miembro({S2}, {carla})',
   'error P0001: No hay una solicitud pendiente de esa persona en esta sedeta.', null),
('approve without a token',            'anon',  'select aprobar_miembro({S1}, {carla})', 'sin permiso', null),
-- eliminar_mi_cuenta
('delete one''s account',              'beto',  'select eliminar_mi_cuenta()', '1', null),
('delete one''s account without a token','anon','select eliminar_mi_cuenta()', 'sin permiso', null);

select prueba.comprobar_casos();

-- What the procedures change. ------------------------------------------------
-- The world's ids as psql variables, :'ana', :'S1' and so on.
select max(valor) filter (where nombre = 'ana') as ana, max(valor) filter (where nombre = 'beto') as beto,
       max(valor) filter (where nombre = 'carla') as carla, max(valor) filter (where nombre = 'gil') as gil,
       max(valor) filter (where nombre = 'dora') as dora, max(valor) filter (where nombre = 'ema') as ema,
       max(valor) filter (where nombre = 'fede') as fede, max(valor) filter (where nombre = 'hugo') as hugo,
       max(valor) filter (where nombre = 'nuevo') as nuevo,
       max(valor) filter (where nombre = 'S1') as "S1", max(valor) filter (where nombre = 'S2') as "S2"
from prueba.nombres \gset

-- Joining: a waiting request with the plain role and the trimmed area; a user
-- without a profile gets one named from the sign-up.
select prueba.como('nuevo');
select unirse_sedeta(' oficina1 ', '  Caja  ');
reset role;
select prueba.afirmar((select (area, rol, estado) = ('Caja', 'miembro', 'pendiente')
                       from miembros where usuario_id = :'nuevo' and sedeta_id = :'S1'),
                      'join leaves a waiting plain member with the trimmed area');
select prueba.afirmar((select nombre = 'Nuevo' from perfiles where id = :'nuevo'),
                      'join gives a user without profile one named from the sign-up');

-- Creating: the code in capitals, the name trimmed, default hours, and the
-- creator its approved admin.
select prueba.como('fede');
select crear_sedeta(' nueva01 ', '  Mi sedeta  ');
reset role;
select prueba.afirmar((select (s.nombre, s.hora_inicio, s.hora_fin, m.usuario_id, m.rol, m.estado)
                              = ('Mi sedeta', '09:00', '18:00', :'fede'::uuid, 'admin', 'aprobado')
                       from sedetas s join miembros m on m.sedeta_id = s.id where s.codigo = 'NUEVA01'),
                      'create makes the creator the approved admin of the new sedeta');

-- Approving: the request becomes an approved member, who may now be written to.
select prueba.como('ana');
select aprobar_miembro(:'S1', :'carla');
insert into mensajes (de, para, texto, sedeta_id) values (:'ana', :'carla', 'Bienvenida', :'S1');
reset role;
select prueba.afirmar((select estado = 'aprobado' and rol = 'miembro' from miembros
                       where sedeta_id = :'S1' and usuario_id = :'carla'),
                      'approve turns the request into an approved plain member');

-- Deleting an account: the user, the profile, every membership and every
-- message sent or received go; colleagues' rows stay; the sedeta that lost
-- its only admin passes to an approved member.
select prueba.afirmar((select count(*) from mensajes where :'ana' in (de, para)) = 3,
                      'ana has sent or received three messages before deleting her account');
select prueba.como('ana');
select eliminar_mi_cuenta();
reset role;
select prueba.afirmar(not exists (select 1 from auth.users where id = :'ana'), 'the user is gone');
select prueba.afirmar(not exists (select 1 from perfiles where id = :'ana'), 'the profile is gone');
select prueba.afirmar(not exists (select 1 from miembros where usuario_id = :'ana'), 'the memberships are gone');
select prueba.afirmar(not exists (select 1 from mensajes where :'ana' in (de, para)),
                      'the messages sent and received are gone');
select prueba.afirmar((select count(*) from miembros where sedeta_id = :'S1') = 4,
                      'the colleagues and the waiting request stay in the sedeta');
select prueba.afirmar((select count(*) from miembros where sedeta_id = :'S1' and rol = 'admin' and estado = 'aprobado'
                         and usuario_id in (:'beto', :'gil', :'carla')) = 1,
                      'one approved member of the sedeta became its admin');

-- Calling it again with the same (still unexpired) token succeeds.
select prueba.como('ana');
select eliminar_mi_cuenta();
reset role;

-- A sedeta left with only a waiting request goes, and frees its code.
select prueba.como('hugo');
select unirse_sedeta('NUEVA01', '');
reset role;
select prueba.como('fede');
select eliminar_mi_cuenta();
reset role;
select prueba.afirmar(not exists (select 1 from sedetas where codigo = 'NUEVA01'),
                      'a sedeta without approved members goes with its last one');
select prueba.afirmar(not exists (select 1 from miembros where usuario_id = :'hugo'),
                      'the requests waiting in it go too');
select prueba.como('hugo');
select crear_sedeta('NUEVA01', 'Otra vez');
reset role;

-- Sign-up, as the authentication side does it: the trigger gives the new
-- account its profile from the metadata.
set local role supabase_auth_admin;
insert into auth.users (email, raw_user_meta_data) values ('ivan@tembrel.test', '{"nombre": "  Iván  "}'),
                                                        ('sin@tembrel.test', '{}');
reset role;
select prueba.afirmar((select (p.nombre, p.estilo, p.disfraz, p.radar) = ('Iván', 'Pixel', 'ninguno', 'sedeta')
                       from perfiles p join auth.users u on u.id = p.id where u.email = 'ivan@tembrel.test'),
                      'sign-up makes the profile with the trimmed name and the defaults');
select prueba.afirmar((select p.nombre is null from perfiles p join auth.users u on u.id = p.id
                       where u.email = 'sin@tembrel.test'),
                      'sign-up without a name makes a profile without name');

rollback;
