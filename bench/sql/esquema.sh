#!/usr/bin/env bash
# Benchmark of the schema: the poll's server time with 10^3 and with 10^6
# messages in the table (it should stay flat), and the server time of one
# message insert and of one delivered mark of 50 ids, all as a signed-in user
# under the access rules. The two sizes are measured in alternation, three
# rounds each, so that a busy machine weighs on both alike. Starts and removes
# its own throw-away cluster; takes about two minutes. Not part of the tests.
#
#   bash bench/sql/esquema.sh
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d /tmp/tembrel-bench-sql.XXXXXX)
chmod 0755 "$dir"
trap 'bash "$raiz/tools/pg_temporal.sh" destroy "$dir/pg" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM
eval "$(bash "$raiz/tools/pg_temporal.sh" start "$dir/pg" 5432)"
export PGHOST PGPORT PGUSER=postgres

tamanos=(1000 1000000)
for filas in "${tamanos[@]}"; do
  psql -X -q -d postgres -c "create database b$filas"
  PGDATABASE=b$filas "$raiz/servicio/sql/aplicar.sh" --local 2>/dev/null
  PGDATABASE=b$filas psql -X -q -v filas="$filas" -f "$raiz/bench/sql/datos.sql"
done

for ronda in 1 2 3; do
  for filas in "${tamanos[@]}"; do
    PGDATABASE=b$filas psql -X -q -t -A -F ': ' -f "$raiz/bench/sql/medir.sql" |
      grep -v '^$' | sed "s/^/round $ronda, $filas rows, /"
  done
done | tee "$dir/cifras.txt"

# The ratio of the poll's median at 10^6 rows to its median at 10^3, each the
# median of the three rounds' medians.
awk '/poll: median/ {
       for (i = 1; i <= NF; i++) if ($i == "median") v = $(i + 1)
       if ($3 == 1000) a[++na] = v; else b[++nb] = v
     }
     function med(x, n,   i, j, t) {
       for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (x[j] < x[i]) { t = x[i]; x[i] = x[j]; x[j] = t }
       return x[int((n + 1) / 2)]
     }
     END { m1 = med(a, na); m2 = med(b, nb)
           printf "poll median: %.3f ms at 10^3 rows, %.3f ms at 10^6 rows, ratio %.2f\n", m1, m2, m2 / m1 }' \
  "$dir/cifras.txt"
