#!/usr/bin/env bash
# Applies Tembrel's database migrations, in order, each in one transaction.
# Every file may run again without harm, so the script is safe to run twice.
#
#   servicio/sql/aplicar.sh [--local]
#
#   --local   first apply local/00_auth_local.sql: the roles and the `auth`
#             schema that a plain PostgreSQL needs to stand in for the hosted
#             service (never use it against the hosted database).
#
# The connection comes from the usual libpq variables: PGHOST, PGPORT, PGUSER,
# PGDATABASE (and PGPASSWORD or ~/.pgpass where a password is needed). The
# user must be allowed to create schemas, tables and functions; locally that is
# the cluster's superuser `postgres`.
set -euo pipefail
aqui=$(cd "$(dirname "$0")" && pwd)

local=false
for arg in "$@"; do
  case $arg in
    --local) local=true ;;
    -h | --help)
      sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "aplicar.sh: unknown argument $arg" >&2
      exit 2
      ;;
  esac
done

# One session for all files, each file in its own transaction: a file that
# fails is rolled back whole and stops the run, leaving the earlier ones applied.
archivos=()
if $local; then
  archivos+=("$aqui/local/00_auth_local.sql")
fi
archivos+=("$aqui"/migraciones/[0-9][0-9][0-9]_*.sql)
{
  echo 'set client_min_messages = warning;'
  for f in "${archivos[@]}"; do
    echo 'begin;'
    printf "\\i '%s'\n" "$f"
    echo 'commit;'
  done
} | psql -X -q -v ON_ERROR_STOP=1 >/dev/null
