#!/usr/bin/env bash
# Benchmark of the local service: a throw-away PostgreSQL with the
# migrations and BANCO_USUARIOS bench users (sedetas of 20, all approved),
# the service on a free port, then the load generator for each number of
# users in BANCO_PASOS (each run BANCO_DURACION seconds), and the overhead of
# one poll over the same statements sent straight to PostgreSQL. Everything
# it starts is stopped at the end. Each user has its own keep-alive
# connection, as each floating page does; BANCO_CONEXIONES=C shares C
# connections among all users instead.
#
#   bench/servicio/correr.sh [BUILD_DIR]     (default: build-servicio, else build)
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$PWD
construccion=${1:-}
if [[ -z $construccion ]]; then
  construccion=$raiz/build-servicio
  [[ -x $construccion/bench/servicio/tembrel-carga ]] || construccion=$raiz/build
fi
servicio_bin=$construccion/servicio/local/tembrel-servicio
carga_bin=$construccion/bench/servicio/tembrel-carga
for b in "$servicio_bin" "$carga_bin"; do
  [[ -x $b ]] || { echo "correr: $b is not built" >&2; exit 1; }
done
usuarios=${BANCO_USUARIOS:-10000}
pasos=${BANCO_PASOS:-"1000 2500 5000 7500 10000"}
duracion=${BANCO_DURACION:-20}

dir=$(mktemp -d /tmp/tembrel-banco-XXXXXX)
pid_servicio=
terminar() {
  [[ -n $pid_servicio ]] && kill "$pid_servicio" 2>/dev/null && wait "$pid_servicio" 2>/dev/null
  bash tools/pg_temporal.sh destroy "$dir" >/dev/null 2>&1 || true
}
trap terminar EXIT

bash tools/pg_temporal.sh start "$dir" 5432 >/dev/null
export PGHOST=$dir PGPORT=5432 PGUSER=postgres PGDATABASE=postgres
bash servicio/sql/aplicar.sh --local
psql -X -q -v ON_ERROR_STOP=1 -v n="$usuarios" <<'SQL'
insert into auth.users (email, email_confirmed_at)
  select format('banco%s@banco.mx', lpad(g::text, 6, '0')), now() from generate_series(1, :n) g;
insert into public.sedetas (codigo, nombre)
  select format('BANCO%s', g), format('Banco %s', g) from generate_series(1, (:n + 19) / 20) g;
insert into public.miembros (sedeta_id, usuario_id, rol, estado)
  select s.id, u.id, 'miembro', 'aprobado'
  from (select id, row_number() over (order by email) - 1 as r from auth.users where email like 'banco%') u
  join public.sedetas s on s.codigo = format('BANCO%s', u.r / 20 + 1);
-- A history of delivered notices, so the poll's index has rows to skip.
insert into public.mensajes (de, para, texto, entregado)
  select m.usuario_id, o.usuario_id, 'viejo', true
  from public.miembros m join public.miembros o on o.sedeta_id = m.sedeta_id and o.usuario_id <> m.usuario_id
  where random() < 0.25;
analyze;
SQL

secreto=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
salida=$dir/servicio.out
TEMBREL_BD="host=$dir port=5432 dbname=postgres user=authenticator" \
  TEMBREL_SECRETO_JWT=$secreto \
  TEMBREL_CLAVE_PUBLICABLE=sb_publishable_tembrel_local_dev_key_000000000 \
  TEMBREL_ESCUCHA=127.0.0.1:0 \
  TEMBREL_HILOS=${BANCO_HILOS:-0} "$servicio_bin" >"$salida" 2>&1 &
pid_servicio=$!
for _ in $(seq 100); do grep -q listening "$salida" && break; sleep 0.1; done
direccion=$(sed -n 's|.*listening on http://||p' "$salida")
echo "service on $direccion, $(nproc) processors"

comun=(--servicio "$direccion" --pg "host=$dir port=5432 user=postgres dbname=postgres" --secreto "$secreto")
"$carga_bin" "${comun[@]}" --usuarios 1 --sobrecoste --veces 3000
for n in $pasos; do
  conexiones=${BANCO_CONEXIONES:-$n}
  "$carga_bin" "${comun[@]}" --usuarios "$n" --duracion "$duracion" --conexiones "$conexiones"
done
