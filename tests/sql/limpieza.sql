-- The cleanup deletes the messages older than the retention period, delivered
-- or not, and nothing younger; the period is a setting.
\set ON_ERROR_STOP on
begin;
\ir lib/prueba.sql
\ir lib/mundo.sql

delete from mensajes;
insert into mensajes (de, para, texto, entregado, creado)
select prueba.id('ana')::uuid, prueba.id('beto')::uuid, edad::text, entregado, now() - edad
from unnest(array[interval '31 days', interval '30 days 1 minute', interval '29 days 23 hours',
                  interval '2 days', interval '1 minute']) edad,
     unnest(array[true, false]) entregado;

select prueba.afirmar(privado.borrar_mensajes_viejos() = 4, 'the default retention (30 days) deletes four');
select prueba.afirmar((select count(*) from mensajes) = 6 and not exists (
                        select 1 from mensajes where creado < now() - interval '30 days'),
                      'the six younger than 30 days stay');
select prueba.afirmar(privado.borrar_mensajes_viejos() = 0, 'a second run deletes nothing');

update privado.ajustes set retencion = interval '1 day';
select prueba.afirmar(privado.borrar_mensajes_viejos() = 4, 'a retention of one day deletes four more');
select prueba.afirmar((select array_agg(texto order by texto) from mensajes) = array['00:01:00', '00:01:00'],
                      'only the messages of the last minute stay');

-- A retention below one hour would empty the poll's queue under its readers.
do $$
begin
  update privado.ajustes set retencion = interval '5 minutes';
  raise exception 'a retention of five minutes was accepted';
exception when check_violation then
  null;
end $$;

rollback;
