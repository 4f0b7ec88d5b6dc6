#!/usr/bin/env bash
# A throw-away PostgreSQL 15 cluster for tests and for the local service.
# PostgreSQL refuses to run as root, so the cluster belongs to the unprivileged
# `postgres` user and listens on a unix socket inside its own folder. The
# cluster trusts whoever reaches that socket, so the folder is private to
# `postgres` (root, which runs the tests and the tools, passes anyway).
#
#   tools/pg_temporal.sh start DIR [PORT]   initialise (once) and start; prints
#                                            "PGHOST=DIR PGPORT=PORT" on stdout
#   tools/pg_temporal.sh restart DIR        restart it as `pg_ctl restart -m fast`
#                                            does (every session is ended)
#   tools/pg_temporal.sh stop DIR           stop it (the folder stays)
#   tools/pg_temporal.sh destroy DIR        stop it and remove the folder
#   tools/pg_temporal.sh template DIR       initialise a fresh cluster in DIR
#                                            that `start` copies instead of
#                                            running initdb, when
#                                            TEMBREL_PG_PLANTILLA=DIR is set
#
# Connect with: psql -h DIR -p PORT -U postgres
set -euo pipefail
bin=/usr/lib/postgresql/15/bin
accion=${1:?start|restart|stop|destroy|template}
dir=${2:?folder}
port=${3:-5432}
comoPg() { runuser -u postgres -- "$@"; }

case $accion in
  start)
    mkdir -p "$dir"
    chown postgres "$dir"
    chmod 0700 "$dir"
    if [[ ! -f $dir/data/PG_VERSION ]]; then
      # A copy of an untouched cluster is what initdb would write, at a tenth
      # of its cost; the test command makes one for all its tests.
      plantilla=${TEMBREL_PG_PLANTILLA:-}
      if [[ -n $plantilla && -f $plantilla/data/PG_VERSION ]]; then
        rm -rf "$dir/data"
        cp -a "$plantilla/data" "$dir/data"
      else
        comoPg "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-locale >/dev/null
      fi
      {
        echo "listen_addresses = ''"
        echo "unix_socket_directories = '$dir'"
        echo "unix_socket_permissions = 0700"
        echo "port = $port"
        echo "fsync = off"
        echo "synchronous_commit = off"
        echo "full_page_writes = off"
        if [[ -f /usr/lib/postgresql/15/lib/pg_cron.so ]]; then
          echo "shared_preload_libraries = 'pg_cron'"
          echo "cron.database_name = 'postgres'"
        fi
      } >>"$dir/data/postgresql.conf"
    fi
    if ! comoPg "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      comoPg "$bin/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -t 60 start >/dev/null
    fi
    echo "PGHOST=$dir PGPORT=$port"
    ;;
  template)
    rm -rf "$dir"
    mkdir -p "$dir"
    chown postgres "$dir"
    chmod 0700 "$dir"
    comoPg "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-locale >/dev/null
    ;;
  restart)
    comoPg "$bin/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -m fast -w -t 60 restart >/dev/null
    ;;
  stop)
    if [[ -f $dir/data/PG_VERSION ]]; then
      comoPg "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    ;;
  destroy)
    "$0" stop "$dir"
    rm -rf "$dir"
    ;;
  *)
    echo "pg_temporal: unknown action $accion" >&2
    exit 2
    ;;
esac
