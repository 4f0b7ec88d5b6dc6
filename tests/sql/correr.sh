#!/usr/bin/env bash
# Runs SQL test files against a throw-away PostgreSQL cluster of its own (so
# that several runs may go on in parallel), after applying the migrations
# twice in a row and checking that the second run changed nothing.
#
#   tests/sql/correr.sh [--sin-cron] FILE.sql...
#
#   --sin-cron  also apply the migrations, twice, to a second database where
#               pg_cron cannot live, and run the files there too.
#
# Each file runs in one transaction that it rolls back itself, and stops at
# its first error; the cluster is destroyed however the run ends.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
pruebas=$(cd "$(dirname "$0")" && pwd)

sinCron=false
archivos=()
for arg in "$@"; do
  case $arg in
    --sin-cron) sinCron=true ;;
    *) archivos+=("$arg") ;;
  esac
done

# In /tmp rather than $TMPDIR: the cluster's owner must reach the folder, and a
# unix socket path must stay short.
dir=$(mktemp -d /tmp/tembrel-sql.XXXXXX)
chmod 0755 "$dir"
terminar() {
  bash "$raiz/tools/pg_temporal.sh" destroy "$dir/pg" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap terminar EXIT
trap 'exit 1' INT TERM

eval "$(bash "$raiz/tools/pg_temporal.sh" start "$dir/pg" 5432)"
export PGHOST PGPORT PGUSER=postgres

# The schema as text, without the random nonce of pg_dump's \restrict lines.
volcar() {
  pg_dump --schema-only --no-owner | grep -v '^\\\(un\)\{0,1\}restrict '
}

prepararBase() {
  export PGDATABASE=$1
  "$raiz/servicio/sql/aplicar.sh" --local
  volcar >"$dir/primera.sql"
  "$raiz/servicio/sql/aplicar.sh" --local
  volcar >"$dir/segunda.sql"
  if ! diff -u "$dir/primera.sql" "$dir/segunda.sql"; then
    echo "FAIL: applying the migrations a second time changed the schema of $1" >&2
    exit 1
  fi
}

correrArchivos() {
  for f in "${archivos[@]}"; do
    echo "== $f ($PGDATABASE)"
    psql -X -q -o /dev/null -v ON_ERROR_STOP=1 -f "$pruebas/$f"
  done
}

prepararBase postgres
correrArchivos
if $sinCron; then
  psql -X -q -d postgres -c 'create database sin_cron'
  prepararBase sin_cron 2>"$dir/avisos.txt"
  if ! grep -q 'pg_cron is not available' "$dir/avisos.txt"; then
    echo "FAIL: the migrations did not say that pg_cron is missing" >&2
    cat "$dir/avisos.txt" >&2
    exit 1
  fi
  correrArchivos
fi
echo "PASS"
