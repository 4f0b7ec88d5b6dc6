-- Who may do what: for each table and command, a stranger (fede), a member
-- whose request waits (carla), an approved member (beto or gil), the admin of
-- another sedeta (dora) and the owner of the row, each run as the hosted REST
-- layer runs a signed-in request. The answer is the number of rows the
-- statement returned or changed, or the error it raised.
\set ON_ERROR_STOP on
begin;
\ir lib/prueba.sql
\ir lib/mundo.sql

insert into prueba.casos (que, actor, sentencia, esperado, antes) values
-- Profiles: reading. beto's radar is "sedeta", gil's "nadie", hugo's "todos";
-- the radar decides only who beyond the people who share a sedeta may read.
('read a colleague''s profile: stranger',            'fede',  'select 1 from perfiles where id = {beto}', '0', null),
('read a colleague''s profile: pending member',      'carla', 'select 1 from perfiles where id = {beto}', '0', null),
('read a colleague''s profile: approved member',     'gil',   'select 1 from perfiles where id = {beto}', '1', null),
('read a colleague''s profile: admin elsewhere',     'dora',  'select 1 from perfiles where id = {beto}', '0', null),
('read a colleague''s profile: member elsewhere',    'ema',   'select 1 from perfiles where id = {beto}', '0', null),
('read a colleague''s profile: owner',               'beto',  'select 1 from perfiles where id = {beto}', '1', null),
('read a requester''s profile: its sedeta''s admin', 'ana',   'select 1 from perfiles where id = {carla}', '1', null),
('read a requester''s profile: approved member',     'beto',  'select 1 from perfiles where id = {carla}', '0', null),
('read a requester''s profile: admin elsewhere',     'dora',  'select 1 from perfiles where id = {carla}', '0', null),
('read a requester''s profile: owner',               'carla', 'select 1 from perfiles where id = {carla}', '1', null),
('radar "nadie": colleague',                         'beto',  'select 1 from perfiles where id = {gil}', '1', null),
('radar "nadie": its sedeta''s admin',               'ana',   'select 1 from perfiles where id = {gil}', '1', null),
('radar "nadie": admin elsewhere',                   'dora',  'select 1 from perfiles where id = {gil}', '0', null),
('radar "nadie": stranger',                          'fede',  'select 1 from perfiles where id = {gil}', '0', null),
('radar "todos": stranger',                          'fede',  'select 1 from perfiles where id = {hugo}', '1', null),
('radar "todos": member elsewhere',                  'ema',   'select 1 from perfiles where id = {hugo}', '1', null),
('radar "sedeta": colleague of a second sedeta',     'ema',   'select 1 from perfiles where id = {beto}', '1',
   'insert into miembros (sedeta_id, usuario_id, estado) values ({S2}, {beto}, ''aprobado'')'),
('radar "sedeta": requester of one''s sedeta',       'carla', 'select 1 from perfiles where id = {beto}', '0', null),
('no one reads profiles without a token',            'anon',  'select 1 from perfiles', 'sin permiso', null),
-- Profiles: writing.
('create own profile',                               'nuevo', 'insert into perfiles (id, nombre) values ({nuevo}, ''N'')', '1', null),
('create a profile for someone else',                'fede',  'insert into perfiles (id, nombre) values ({nuevo}, ''N'')', 'rls', null),
('upsert own profile (as the panel does)',           'beto',
   'insert into perfiles (id, nombre, estilo, disfraz, radar) values ({beto}, ''B'', ''Nova Oro'', ''santa'', ''todos'')
    on conflict (id) do update set id = excluded.id, nombre = excluded.nombre, estilo = excluded.estilo,
    disfraz = excluded.disfraz, radar = excluded.radar returning 1', '1', null),
('upsert someone else''s profile',                   'beto',
   'insert into perfiles (id, nombre) values ({ana}, ''X'')
    on conflict (id) do update set id = excluded.id, nombre = excluded.nombre returning 1', 'rls', null),
('update a profile: stranger',                       'fede',  'update perfiles set nombre = ''X'' where id = {beto}', '0', null),
('update a profile: pending member',                 'carla', 'update perfiles set nombre = ''X'' where id = {beto}', '0', null),
('update a profile: approved member',                'gil',   'update perfiles set nombre = ''X'' where id = {beto}', '0', null),
('update a profile: its sedeta''s admin',            'ana',   'update perfiles set nombre = ''X'' where id = {beto}', '0', null),
('update a profile: admin elsewhere',                'dora',  'update perfiles set nombre = ''X'' where id = {beto}', '0', null),
('update a profile: owner',                          'beto',  'update perfiles set nombre = ''X'' where id = {beto}', '1', null),
('move own profile to another id',                   'beto',  'update perfiles set id = {nuevo} where id = {beto}', 'rls', null),
('a radar outside the three values',                 'beto',  'update perfiles set radar = ''amigos'' where id = {beto}', 'error 23514', null),
('delete a profile: owner',                          'beto',  'delete from perfiles where id = {beto}', 'sin permiso', null),
-- Sedetas.
('read a sedeta: stranger',                          'fede',  'select 1 from sedetas where id = {S1}', '0', null),
('read a sedeta: pending member',                    'carla', 'select 1 from sedetas where id = {S1}', '1', null),
('read a sedeta: approved member',                   'beto',  'select 1 from sedetas where id = {S1}', '1', null),
('read a sedeta: admin elsewhere',                   'dora',  'select 1 from sedetas where id = {S1}', '0', null),
('read a sedeta: its admin',                         'ana',   'select 1 from sedetas where id = {S1}', '1', null),
('list every sedeta: stranger',                      'fede',  'select 1 from sedetas', '0', null),
('create a sedeta directly',                         'fede',  'insert into sedetas (codigo, nombre) values (''NUEVA1'', ''N'')', 'sin permiso', null),
('rename a sedeta: its admin',                       'ana',   'update sedetas set nombre = ''X'' where id = {S1}', 'sin permiso', null),
('delete a sedeta: its admin',                       'ana',   'delete from sedetas where id = {S1}', 'sin permiso', null),
-- Memberships: reading (S1 has four rows, one of them waiting).
('read S1''s rows: stranger',                        'fede',  'select 1 from miembros where sedeta_id = {S1}', '0', null),
('read S1''s rows: pending member (own row only)',   'carla', 'select 1 from miembros where sedeta_id = {S1}', '1', null),
('read S1''s rows: approved member (not the waiting)','beto', 'select 1 from miembros where sedeta_id = {S1}', '3', null),
('read S1''s rows: admin elsewhere',                 'dora',  'select 1 from miembros where sedeta_id = {S1}', '0', null),
('read S1''s rows: its admin (waiting included)',    'ana',   'select 1 from miembros where sedeta_id = {S1}', '4', null),
('read another sedeta''s waiting request: admin elsewhere', 'dora', 'select 1 from miembros where usuario_id = {carla}', '0', null),
('the embed of the panel''s load',                   'beto',
   'select 1 from miembros m join perfiles p on p.id = m.usuario_id join sedetas s on s.id = m.sedeta_id', '3', null),
-- Memberships: writing only through the procedures.
('join directly, approved',                          'fede',
   'insert into miembros (sedeta_id, usuario_id, estado) values ({S1}, {fede}, ''aprobado'')', 'sin permiso', null),
('approve oneself directly',                         'carla',
   'update miembros set estado = ''aprobado'' where usuario_id = {carla}', 'sin permiso', null),
('approve directly: its admin',                      'ana',
   'update miembros set estado = ''aprobado'' where usuario_id = {carla}', 'sin permiso', null),
('make oneself admin directly',                      'beto',
   'update miembros set rol = ''admin'' where usuario_id = {beto}', 'sin permiso', null),
('remove a member directly: its admin',              'ana',   'delete from miembros where usuario_id = {beto}', 'sin permiso', null),
-- Messages: reading (m1 is ana -> beto).
('read a message: stranger',                         'fede',  'select 1 from mensajes where id = {m1}', '0', null),
('read a message: pending member',                   'carla', 'select 1 from mensajes where id = {m1}', '0', null),
('read another user''s message: approved member',    'gil',   'select 1 from mensajes where id = {m1}', '0', null),
('read a message: admin elsewhere',                  'dora',  'select 1 from mensajes where id = {m1}', '0', null),
('read a message: its sender',                       'ana',   'select 1 from mensajes where id = {m1}', '0', null),
('read a message: its recipient',                    'beto',  'select 1 from mensajes where id = {m1}', '1', null),
('read every message: approved member',              'beto',  'select 1 from mensajes', '1', null),
-- Messages: writing.
('write to a colleague in the sedeta',               'ana',
   'insert into mensajes (de, para, tipo, texto, efecto, sedeta_id) values ({ana}, {beto}, ''regalo'', ''Globos'', ''globos'', {S1})', '1', null),
('write to a colleague without sedeta',              'ana',   'insert into mensajes (de, para, tipo, texto) values ({ana}, {beto}, ''mensaje'', ''hola'')', '1', null),
('write with someone else''s de',                    'beto',  'insert into mensajes (de, para, texto) values ({ana}, {gil}, ''hola'')', 'rls', null),
('write to a stranger',                              'ana',   'insert into mensajes (de, para, texto) values ({ana}, {fede}, ''hola'')', 'rls', null),
('write as a stranger',                              'fede',  'insert into mensajes (de, para, texto) values ({fede}, {ana}, ''hola'')', 'rls', null),
('write to a pending member',                        'ana',   'insert into mensajes (de, para, texto) values ({ana}, {carla}, ''hola'')', 'rls', null),
('write as a pending member',                        'carla', 'insert into mensajes (de, para, texto) values ({carla}, {ana}, ''hola'')', 'rls', null),
('write across sedetas: admin elsewhere',            'dora',  'insert into mensajes (de, para, texto) values ({dora}, {beto}, ''hola'')', 'rls', null),
('write naming a sedeta the recipient is not in',    'dora',  'insert into mensajes (de, para, texto, sedeta_id) values ({dora}, {ema}, ''hola'', {S1})', 'rls', null),
('write naming a sedeta the sender is not in',       'ema',   'insert into mensajes (de, para, texto, sedeta_id) values ({ema}, {beto}, ''hola'', {S1})', 'rls', null),
('write already delivered',                          'ana',   'insert into mensajes (de, para, texto, entregado) values ({ana}, {beto}, ''hola'', true)', 'sin permiso', null),
('write choosing the id',                            'ana',   'insert into mensajes (id, de, para, texto) values (999999, {ana}, {beto}, ''hola'')', 'error 428C9', null),
('write choosing the time',                          'ana',   'insert into mensajes (de, para, texto, creado) values ({ana}, {beto}, ''hola'', now() + interval ''1 year'')', 'sin permiso', null),
('write 281 characters',                             'ana',   'insert into mensajes (de, para, texto) values ({ana}, {beto}, repeat(''a'', 281))', 'error 23514', null),
('write 280 characters',                             'ana',   'insert into mensajes (de, para, texto) values ({ana}, {beto}, repeat(''ñ'', 280))', '1', null),
('write an unknown kind',                            'ana',   'insert into mensajes (de, para, tipo, texto) values ({ana}, {beto}, ''aviso'', ''hola'')', 'error 23514', null),
('write an unknown effect',                          'ana',   'insert into mensajes (de, para, texto, efecto) values ({ana}, {beto}, ''hola'', ''fuego'')', 'error 23514', null),
('write without a token',                            'anon',  'insert into mensajes (de, para, texto) values ({ana}, {beto}, ''hola'')', 'sin permiso', null),
-- Messages: marking delivered, and nothing else.
('mark delivered: stranger',                         'fede',  'update mensajes set entregado = true where id = {m1}', '0', null),
('mark delivered: pending member',                   'carla', 'update mensajes set entregado = true where id = {m1}', '0', null),
('mark another user''s message delivered',           'gil',   'update mensajes set entregado = true where id = {m1}', '0', null),
('mark delivered: admin elsewhere',                  'dora',  'update mensajes set entregado = true where id = {m1}', '0', null),
('mark delivered: its sender',                       'ana',   'update mensajes set entregado = true where id = {m1}', '0', null),
('mark delivered: its recipient (as the page does)', 'beto',
   'update mensajes set entregado = true where id in ({m1}, {m2}) and para = {beto}', '1', null),
('change a message''s text: its recipient',          'beto',  'update mensajes set texto = ''otro'' where id = {m1}', 'sin permiso', null),
('change a message''s text: its sender',             'ana',   'update mensajes set texto = ''otro'' where id = {m1}', 'sin permiso', null),
('redirect a message: its recipient',                'beto',  'update mensajes set para = {gil} where id = {m1}', 'sin permiso', null),
('delete a message: its recipient',                  'beto',  'delete from mensajes where id = {m1}', 'sin permiso', null),
-- Procedures: who may call them.
('call a procedure without a token',                 'anon',  'select public.crear_sedeta(''ANON1'', ''x'')', 'sin permiso', null),
('call a helper of the rules directly: stranger',    'fede',  'select privado.asegurar_perfil({fede})', 'sin permiso', null),
('call the cleanup: approved member',                'beto',  'select privado.borrar_mensajes_viejos()', 'sin permiso', null),
('read the settings: approved member',               'beto',  'select * from privado.ajustes', 'sin permiso', null),
('read the users table',                             'beto',  'select 1 from auth.users', 'sin permiso', null);

-- Commands that no one may run directly, tried by each of the five: the
-- stranger, the pending member, an approved member, the admin of another
-- sedeta and the owner (ana, admin of S1 and sender of m1).
insert into prueba.casos (que, actor, sentencia, esperado)
select que || ': ' || actor, actor, sentencia, 'sin permiso'
from unnest(array['fede', 'carla', 'beto', 'dora', 'ana']) actor,
     (values
       ('delete a profile', 'delete from perfiles where id = {ana}'),
       ('create a sedeta', 'insert into sedetas (codigo, nombre) values (''PROPIA1'', ''P'')'),
       ('change a sedeta''s hours', 'update sedetas set hora_fin = ''23:00'' where id = {S1}'),
       ('delete a sedeta', 'delete from sedetas where id = {S1}'),
       ('add oneself as admin', 'insert into miembros (sedeta_id, usuario_id, rol, estado)
          select {S1}, id, ''admin'', ''aprobado'' from perfiles where id = (select auth.uid())'),
       ('change a membership', 'update miembros set area = ''X'' where sedeta_id = {S1}'),
       ('delete a membership', 'delete from miembros where sedeta_id = {S1}'),
       ('change a message''s text', 'update mensajes set texto = ''otro'' where id = {m1}'),
       ('change a message''s sender', 'update mensajes set de = (select auth.uid()) where id = {m1}'),
       ('delete a message', 'delete from mensajes where id = {m1}')
     ) as v(que, sentencia);

select prueba.comprobar_casos();
rollback;
