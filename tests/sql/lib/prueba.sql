-- Helpers for the SQL tests: run one statement as a given user, the way the
-- hosted REST layer runs a request (role `authenticated` and the user's
-- claims, local to the transaction), and compare what happened with what a
-- table of cases expects. Loaded into the throw-away test database only.

create schema if not exists prueba;

-- The test world's names: users (by first name), sedetas and messages.
create table prueba.nombres (nombre text primary key, valor text not null);

-- Replaces every {name} of the world in a statement by its value as a literal.
create function prueba.con_nombres(p_sql text) returns text
language plpgsql as $$
declare
  n record;
begin
  for n in select nombre, valor from prueba.nombres order by length(nombre) desc loop
    p_sql := replace(p_sql, '{' || n.nombre || '}', quote_literal(n.valor));
  end loop;
  return p_sql;
end $$;

create function prueba.id(p_nombre text) returns text
language sql as $$ select valor from prueba.nombres where nombre = p_nombre $$;

-- Runs `p_sql` as `p_actor` (a user's first name, or 'anon' for a request
-- without token) and answers what happened: the number of rows the statement
-- returned or changed, or "error <SQLSTATE>: <message>". `p_antes`, when given,
-- runs first as the database owner, to set a case up. Whatever either did is
-- rolled back before the answer, so cases never see each other's changes.
create function prueba.intentar(p_actor text, p_sql text, p_antes text default null) returns text
language plpgsql as $$
declare
  v_sql text := prueba.con_nombres(p_sql);
  v_filas bigint;
  v_resultado text;
begin
  begin
    if p_antes is not null then
      execute prueba.con_nombres(p_antes);
    end if;
    if p_actor = 'anon' then
      perform set_config('request.jwt.claims', '{"role":"anon"}', true);
      set local role anon;
    else
      perform set_config('request.jwt.claims',
        json_build_object('sub', prueba.id(p_actor), 'role', 'authenticated', 'aud', 'authenticated')::text, true);
      set local role authenticated;
    end if;
    execute v_sql;
    get diagnostics v_filas = row_count;
    v_resultado := v_filas::text;
    raise exception using errcode = 'PR000', message = 'undo';
  exception
    when sqlstate 'PR000' then
      null;
    when others then
      v_resultado := 'error ' || sqlstate || ': ' || sqlerrm;
  end;
  return v_resultado;
end $$;

-- A table of cases: who tries what, and the expected answer of
-- prueba.intentar. Besides a number of rows, the expected answer may be
--   "rls"           a row refused by a row-level security policy,
--   "sin permiso"   a table, column, schema or function the role may not use,
--   "error <STATE>" any error with that SQLSTATE (for constraint failures),
--   "error <STATE>: <message>" exactly that error.
create table prueba.casos (
  orden serial primary key,
  que text not null,
  actor text not null,
  sentencia text not null,
  esperado text not null,
  antes text
);

-- Runs every case and fails, listing every mismatch, when any answer differs.
create function prueba.comprobar_casos() returns void
language plpgsql as $$
declare
  c record;
  v_obtenido text;
  v_fallos text := '';
  v_total int := 0;
begin
  for c in select * from prueba.casos order by orden loop
    v_total := v_total + 1;
    v_obtenido := prueba.intentar(c.actor, c.sentencia, c.antes);
    if not (v_obtenido = c.esperado
            or (c.esperado = 'rls'
                and v_obtenido like 'error 42501: new row violates row-level security policy for table %')
            or (c.esperado = 'sin permiso' and v_obtenido like 'error 42501: permission denied for %')
            or (c.esperado like 'error _____' and v_obtenido like c.esperado || ': %')) then
      v_fallos := v_fallos || format(E'\n  %s (%s): expected %s, got %s', c.que, c.actor, c.esperado, v_obtenido);
    end if;
  end loop;
  if v_fallos <> '' then
    raise exception 'cases that failed:%', v_fallos;
  end if;
  raise notice '% cases passed', v_total;
end $$;

-- Fails with `p_que` unless `p_cierto` holds.
create function prueba.afirmar(p_cierto boolean, p_que text) returns void
language plpgsql as $$
begin
  if p_cierto is not true then
    raise exception 'failed: %', p_que;
  end if;
end $$;

-- Makes the rest of the transaction run as `p_actor`, signed in. Undo with
-- `reset role` before calling any prueba function again.
create function prueba.como(p_actor text) returns void
language plpgsql as $$
begin
  perform set_config('request.jwt.claims',
    json_build_object('sub', prueba.id(p_actor), 'role', 'authenticated')::text, true);
  set local role authenticated;
end $$;
