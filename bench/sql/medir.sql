-- Server-side timings of the three statements the floating page and the panel
-- send most: the poll, a message insert and the delivered mark of 50 ids, each
-- run as a signed-in user under the access rules, on the data of datos.sql.
-- Every measurement is rolled back, so the file can run again and again.
\set ON_ERROR_STOP on



-- Runs each statement of `p_sentencias` once as user `p_yo` and answers the
-- median and the 95th percentile of their execution times in milliseconds.
create function pg_temp.medir(p_yo uuid, p_sentencias text[]) returns text
language plpgsql as $$
declare
  v_t0 timestamptz;
  v_ms double precision[] := '{}';
  v_orden double precision[];
  v_n int := cardinality(p_sentencias);
begin
  perform set_config('request.jwt.claims', json_build_object('sub', p_yo, 'role', 'authenticated')::text, true);
  set local role authenticated;
  for i in 1 .. v_n loop
    v_t0 := clock_timestamp();
    execute p_sentencias[i];
    v_ms := v_ms || extract(epoch from clock_timestamp() - v_t0) * 1000;
  end loop;
  reset role;
  select array_agg(x order by x) into v_orden from unnest(v_ms) x;
  return format('median %s ms, p95 %s ms (%s runs)',
                round(v_orden[(v_n + 1) / 2]::numeric, 3),
                round(v_orden[ceil(v_n * 0.95)::int]::numeric, 3), v_n);
end $$;

select id as yo from public.gente where n = 0 \gset
select id as colega from public.gente where n = 1 \gset
select id as otro from public.gente where n = 2 \gset

begin;
select 'poll' as medida, pg_temp.medir(:'yo', array_fill(format($q$
  select m.id, m.de, m.sedeta_id, m.tipo, m.texto, m.efecto, m.cita,
    (select to_jsonb(p) from (select nombre, estilo, disfraz, radar from public.perfiles where id = m.de) p) as perfiles,
    (select to_jsonb(s) from (select codigo from public.sedetas where id = m.sedeta_id) s) as sedetas
  from public.mensajes m where m.para = %L and m.entregado = false order by m.id asc limit 50 $q$, :'yo'),
  array[1000])) as tiempo;
rollback;

begin;
select 'insert' as medida, pg_temp.medir(:'colega', array_fill(format($q$
  insert into public.mensajes (de, para, tipo, texto, sedeta_id)
  values (%L, %L, 'mensaje', 'Hola, ¿comemos?', (select id from public.sedetas where codigo = 'BANCO1')) $q$,
  :'colega', :'yo'), array[1000])) as tiempo;
rollback;

-- Each run marks a fresh batch of 50 ids, written out as the page sends them.
begin;
select 'mark 50' as medida, pg_temp.medir(:'otro', (
  select array_agg(format('update public.mensajes set entregado = true where id in (%s) and para = %L',
                          ids, :'otro') order by lote)
  from (select lote, string_agg(id::text, ',' order by id) as ids
        from (select id, (row_number() over (order by id) - 1) / 50 as lote
              from public.mensajes where para = :'otro' and not entregado) n
        group by lote) x)) as tiempo;
rollback;
