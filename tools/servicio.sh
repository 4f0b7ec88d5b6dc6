#!/usr/bin/env bash
# Starts or stops the local service with its PostgreSQL, for running the
# program on this machine.
#
#   tools/servicio.sh start    PostgreSQL in the state folder (created on first
#                              use), the migrations, then the service on
#                              127.0.0.1:54321 in the background
#   tools/servicio.sh stop     stops both; the data stays for the next start
#   tools/servicio.sh status   says whether the service is running
#
# Both actions may be repeated safely. The state folder is $TEMBREL_ESTADO,
# else estado/ at the top of the tree (git-ignored). The service's settings
# are servicio/local/ajustes-local.conf; its log is estado/servicio.log. The
# binary is taken from $TEMBREL_BUILD_DIR, else from the run command's
# build-run/ (built there when missing, with the run command's settings).
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
estado=${TEMBREL_ESTADO:-$raiz/estado}
pg=$estado/pg
pid_archivo=$estado/servicio.pid
registro=$estado/servicio.log
ajustes=$raiz/servicio/local/ajustes-local.conf
construccion=${TEMBREL_BUILD_DIR:-$raiz/build-run}
binario=$construccion/servicio/local/tembrel-servicio
direccion=$(sed -n 's/^[[:space:]]*escucha[[:space:]]*=[[:space:]]*//p' "$ajustes" | head -n1)
direccion=${TEMBREL_ESCUCHA:-${direccion:-127.0.0.1:54321}}

corriendo() {
  [[ -f $pid_archivo ]] && kill -0 "$(cat "$pid_archivo")" 2>/dev/null
}

responde() {
  curl -fsS -o /dev/null --max-time 2 "http://$direccion/version-windows.json" 2>/dev/null
}

case ${1:-} in
  start)
    mkdir -p "$estado"
    if corriendo && responde; then
      echo "servicio: already running on http://$direccion (pid $(cat "$pid_archivo"))"
      exit 0
    fi
    if [[ ! -x $binario ]]; then
      bash tools/install.sh --ejecutar
      cmake -S . -B "$construccion" -G Ninja -DTEMBREL_BUILD_TESTS=OFF -DTEMBREL_AUTOMATION=OFF >/dev/null
      cmake --build "$construccion" --target tembrel-servicio
    fi
    bash tools/pg_temporal.sh start "$pg" 5432 >/dev/null
    PGHOST=$pg PGPORT=5432 PGUSER=postgres PGDATABASE=postgres bash servicio/sql/aplicar.sh --local
    TEMBREL_BD="host=$pg port=5432 dbname=postgres user=authenticator" \
      nohup "$binario" --ajustes "$ajustes" >>"$registro" 2>&1 </dev/null &
    echo $! >"$pid_archivo"
    for _ in $(seq 100); do
      if responde; then
        echo "servicio: running on http://$direccion (pid $(cat "$pid_archivo")); log: $registro"
        exit 0
      fi
      if ! corriendo; then break; fi
      sleep 0.1
    done
    echo "servicio: the service did not start; see $registro" >&2
    tail -n 5 "$registro" >&2 || true
    exit 1
    ;;
  stop)
    if corriendo; then
      pid=$(cat "$pid_archivo")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pid_archivo"
    bash tools/pg_temporal.sh stop "$pg"
    echo "servicio: stopped"
    ;;
  status)
    if corriendo; then
      echo "servicio: running (pid $(cat "$pid_archivo"))"
    else
      echo "servicio: not running"
      exit 3
    fi
    ;;
  *)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
