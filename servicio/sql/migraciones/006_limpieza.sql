-- Messages are brief notices, not a record: the server deletes them by itself
-- once they are older than the retention period, delivered or not.

-- The settings of the service, one row. The retention defaults to 30 days:
-- long enough that a notice still reaches a colleague back from a holiday or
-- sick leave (it waits undelivered until their program runs again), short
-- enough that the server never turns into an archive of conversations.
-- Change it with: update privado.ajustes set retencion = interval '14 days';
create table if not exists privado.ajustes (
  unico boolean primary key default true,
  retencion interval not null default interval '30 days',
  constraint ajustes_una_fila check (unico),
  constraint ajustes_retencion_minima check (retencion >= interval '1 hour')
);
insert into privado.ajustes (unico) values (true) on conflict (unico) do nothing;
revoke all on privado.ajustes from public, anon, authenticated;

-- Deletes the messages older than the retention period and answers how many.
-- Not a remote procedure: the nightly job and the operators call it.
create or replace function privado.borrar_mensajes_viejos() returns integer
language plpgsql set search_path = ''
as $$
declare
  v_retencion interval;
  v_borrados integer;
begin
  select a.retencion into v_retencion from privado.ajustes a;
  delete from public.mensajes m
  where m.creado < now() - coalesce(v_retencion, interval '30 days');
  get diagnostics v_borrados = row_count;
  return v_borrados;
end;
$$;
revoke all on function privado.borrar_mensajes_viejos() from public, anon, authenticated;

-- Nightly at 03:00 UTC through pg_cron, where it is present. The extension can
-- only live in the database named by `cron.database_name` and only when the
-- server preloads it; anywhere else the schedule is skipped with a notice and
-- the function above is left for an operator or another scheduler to call.
do $$
begin
  if current_setting('cron.database_name', true) is distinct from current_database()
     or not exists (select 1 from pg_available_extensions where name = 'pg_cron') then
    raise warning 'pg_cron is not available in this database; privado.borrar_mensajes_viejos() is not scheduled';
    return;
  end if;
  begin
    create extension if not exists pg_cron with schema pg_catalog;
  exception when others then
    raise warning 'pg_cron could not be enabled (%); privado.borrar_mensajes_viejos() is not scheduled', sqlerrm;
    return;
  end;
  -- Scheduling again under the same name replaces the job in place.
  perform cron.schedule('borrar-mensajes-viejos', '0 3 * * *',
                        'select privado.borrar_mensajes_viejos()');
  -- pg_cron never trims its own run log.
  perform cron.schedule('borrar-registro-cron', '30 3 * * *',
                        $job$delete from cron.job_run_details where end_time < now() - interval '7 days'$job$);
end $$;
