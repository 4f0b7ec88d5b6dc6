-- Failed joins: a wrong code is answered with the REST interface's error body
-- and status 400 and is kept; after five within a minute every join of that
-- user is refused with a text the panel turns into "Demasiados intentos.
-- Espere unos minutos."; older failures and other users do not count.
\set ON_ERROR_STOP on
begin;
\ir lib/prueba.sql
\ir lib/mundo.sql

select max(valor) filter (where nombre = 'fede') as fede, max(valor) filter (where nombre = 'hugo') as hugo
from prueba.nombres \gset

-- A wrong code: the refusal as an answer, the status, one failure kept.
select prueba.como('fede');
select unirse_sedeta('NOEXISTE', '') as respuesta, current_setting('response.status', true) as estado \gset
reset role;
select prueba.afirmar(:'respuesta'::jsonb = '{"code": "P0001", "details": null, "hint": null,
                                              "message": "No existe una sedeta con ese código."}',
                      'a wrong code answers the refusal in the REST error body');
select prueba.afirmar(:'estado' = '400', 'a wrong code sets status 400');
select prueba.afirmar((select count(*) = 1 from privado.uniones_fallidas where usuario_id = :'fede'),
                      'a wrong code is kept');
select prueba.afirmar(not has_table_privilege('authenticated', 'privado.uniones_fallidas', 'select'),
                      'users cannot read or clear the failures');

-- A right code answers null with status 204 (no body).
select prueba.como('hugo');
select unirse_sedeta('OFICINA1', '') is null as nulo, current_setting('response.status', true) as estado \gset
reset role;
select prueba.afirmar(:'nulo' and :'estado' = '204', 'a right code answers 204');

-- Four more failures make five: the sixth join is refused even with a right
-- code, and the refusal is counted by nobody (it is raised).
select prueba.como('fede');
select unirse_sedeta('NOEXISTE' || n, '') from generate_series(1, 4) n;
reset role;
select prueba.afirmar(prueba.intentar('fede', 'select unirse_sedeta(''OFICINA1'', '''')')
                        = 'error P0001: Join rate limit reached: too many wrong codes. Try again in a few minutes.',
                      'the sixth join within a minute is refused');
select prueba.afirmar(lower(prueba.intentar('fede', 'select unirse_sedeta(''NOEXISTE'', '''')')) like '%rate limit%',
                      'the refusal carries the text the panel translates');
select prueba.afirmar(prueba.intentar('hugo', 'select unirse_sedeta(''NOEXISTE'', '''')') = '1',
                      'another user is not limited');

-- Failures older than a minute do not count, and go at the next failure.
update privado.uniones_fallidas set momento = now() - interval '2 minutes' where usuario_id = :'fede';
select prueba.como('fede');
select unirse_sedeta('NOEXISTE', '');
reset role;
select prueba.afirmar((select count(*) = 1 from privado.uniones_fallidas where usuario_id = :'fede'),
                      'old failures are gone and the new one counts alone');

-- A deleted account takes its failures along.
delete from auth.users where id = :'fede';
select prueba.afirmar(not exists (select 1 from privado.uniones_fallidas where usuario_id = :'fede'),
                      'failures go with the account');

rollback;
