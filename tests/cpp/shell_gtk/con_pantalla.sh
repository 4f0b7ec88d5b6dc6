#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb) with a compositor
# (xcompmgr, for transparent windows) and a system-tray host (trayer), with
# fresh user folders, and stops all of them afterwards. Safe to run in
# parallel: the X server picks a free display number itself.
#   con_pantalla.sh COMMAND [ARGS...]
# TEMBREL_SIN_XEMBED=1 leaves the tray host out; TEMBREL_BUS_PROPIO=1 adds a
# private D-Bus session bus.
set -uo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tembrel-xvfb.XXXXXX")
pids=()
limpiar() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap limpiar EXIT

exec 3>"$tmp/pantalla"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
# Xvfb writes its display number once it listens; a loaded machine may take
# a while.
limite=$(($(date +%s) + 60))
until [[ -s $tmp/pantalla ]] || (($(date +%s) >= limite)); do
  sleep 0.05
done
if [[ ! -s $tmp/pantalla ]]; then
  echo "con_pantalla: Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/pantalla")"

xcompmgr >/dev/null 2>&1 &
pids+=($!)
if [[ ${TEMBREL_SIN_XEMBED:-} != 1 ]]; then
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
    --transparent false >/dev/null 2>&1 &
  pids+=($!)
fi

export HOME=$tmp/casa
export XDG_DATA_HOME=$tmp/datos
export XDG_CACHE_HOME=$tmp/cache
export XDG_CONFIG_HOME=$tmp/config
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
if [[ ${TEMBREL_BUS_PROPIO:-} == 1 ]]; then
  dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    >"$tmp/dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -S $XDG_RUNTIME_DIR/bus ]] && break
    sleep 0.05
  done
  if [[ ! -S $XDG_RUNTIME_DIR/bus ]]; then
    echo "con_pantalla: dbus-daemon did not start" >&2
    cat "$tmp/dbus.log" >&2
    exit 1
  fi
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
fi
# No accessibility bus on a virtual display.
export NO_AT_BRIDGE=1

"$@"
