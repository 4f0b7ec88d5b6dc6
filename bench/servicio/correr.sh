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
# Before the steps, the throughput of the service beside the same
# statements sent straight to PostgreSQL (BANCO_RENDIMIENTO connections each,
# rounds of BANCO_DURACION_RENDIMIENTO seconds, alternated) and their ratio.
#
# Then the fairness runs, at BANCO_EQUIDAD users: the users alone, beside
# BANCO_RAFAGAS connections that pipeline polls without pause, and beside one
# connection that pipelines polls and never reads its answers
# (BANCO_EQUIDAD=0 leaves them out).
#
# BANCO_PG_SIN_RECORTE=1 starts PostgreSQL with its heap trim off (below).
#
# BANCO_OTRO=PATH runs a second build of the service beside the first, on
# the same database, and alternates the two in every step, so that both are
# measured under the same conditions.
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
equidad=${BANCO_EQUIDAD:-1000}
rafagas=${BANCO_RAFAGAS:-4}
otro=${BANCO_OTRO:-}

dir=$(mktemp -d /tmp/tembrel-banco-XXXXXX)
trap 'terminar' EXIT
terminar() { bash tools/pg_temporal.sh destroy "$dir" >/dev/null 2>&1 || true; }

bash tools/pg_temporal.sh start "$dir" 5432 >/dev/null
export PGHOST=$dir PGPORT=5432 PGUSER=postgres PGDATABASE=postgres
# Two services' worker pools and the straight connections of the throughput
# run, at once.
psql -X -q -c "alter system set max_connections = 300" >/dev/null
# BANCO_PG_SIN_RECORTE=1: the database's processes keep the heap a statement
# freed (glibc's trim threshold raised) instead of giving it back after every
# statement, which on a virtual machine costs a TLB shootdown across every
# processor the process ran on.
if [[ ${BANCO_PG_SIN_RECORTE:-0} == 1 ]]; then
  GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.top_pad=16777216 \
    bash tools/pg_temporal.sh restart "$dir" 5432 >/dev/null
else
  bash tools/pg_temporal.sh restart "$dir" 5432 >/dev/null
fi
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
pids=()
terminar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  bash tools/pg_temporal.sh destroy "$dir" >/dev/null 2>&1 || true
}
# Starts a service binary; adds the address it listens on to `direcciones`.
direcciones=()
arrancar() {
  local binario=$1 salida=$dir/servicio-$2.out
  TEMBREL_BD="host=$dir port=5432 dbname=postgres user=authenticator" \
    TEMBREL_SECRETO_JWT=$secreto \
    TEMBREL_CLAVE_PUBLICABLE=sb_publishable_tembrel_local_dev_key_000000000 \
    TEMBREL_ESCUCHA=127.0.0.1:0 \
    TEMBREL_HILOS=${BANCO_HILOS:-0} "$binario" >"$salida" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$salida" && break; sleep 0.1; done
  direcciones+=("$(sed -n 's|.*listening on http://||p' "$salida")")
}
arrancar "$servicio_bin" este
nombres=("$servicio_bin")
if [[ -n $otro ]]; then
  arrancar "$otro" otro
  nombres+=("$otro")
fi
echo "$(nproc) processors"
for k in "${!direcciones[@]}"; do echo "service $k: ${nombres[$k]} on ${direcciones[$k]}"; done

pg=(--pg "host=$dir port=5432 user=postgres dbname=postgres" --secreto "$secreto")
cada() {  # runs the load generator against every service in turn
  for k in "${!direcciones[@]}"; do
    echo "== service $k: $*"
    "$carga_bin" --servicio "${direcciones[$k]}" "${pg[@]}" "$@"
  done
}
cada --usuarios 1 --sobrecoste --veces 3000
# Throughput, each as fast as it goes: the service against the same
# statements sent straight to PostgreSQL, alternated, and their ratio.
cada --usuarios "${BANCO_RENDIMIENTO:-64}" --rendimiento --conexiones "${BANCO_RENDIMIENTO:-64}" \
  --duracion "${BANCO_DURACION_RENDIMIENTO:-5}" --rondas 3
for n in $pasos; do
  cada --usuarios "$n" --duracion "$duracion" --conexiones "${BANCO_CONEXIONES:-$n}"
done
if ((equidad > 0)); then
  for extra in "--rafagas 0" "--rafagas $rafagas" "--sordas 1"; do
    # shellcheck disable=SC2086
    cada --usuarios "$equidad" --duracion "$duracion" $extra
  done
fi
