#!/usr/bin/env bash
# Runs Tembrel against the local service: installs what is missing, builds,
# starts PostgreSQL and the local service, then the program on the user's
# display; stops the service when the program ends.
#
# Without a display (a server, a container) it says so and runs the program on
# a virtual display (Xvfb, with a compositor for the transparent window and a
# tray host for the icon), saving a screenshot of that screen every few
# seconds to a file whose path it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
bash tools/install.sh
# The build folder is build/, or $TEMBREL_BUILD_DIR; tools/servicio.sh takes
# the service from the same one.
construccion=${TEMBREL_BUILD_DIR:-$raiz/build}
export TEMBREL_BUILD_DIR=$construccion
# The test command builds in the same folder with a backend address of its
# own: forget it, so that the pages get the local service's defaults again.
cmake -S . -B "$construccion" -G Ninja -DTEMBREL_BUILD_TESTS=OFF -DTEMBREL_AUTOMATION=OFF \
  -UTEMBREL_URL_BASE -UTEMBREL_CLAVE -UTEMBREL_URL_VERSION >/dev/null
cmake --build "$construccion" -j"$(nproc)"

programa=$construccion/src/tembrel
if [[ ! -x $programa ]]; then
  echo "run: the program was not built ($programa)." >&2
  exit 1
fi

hijos=()
terminar() {
  for pid in "${hijos[@]}"; do kill "$pid" 2>/dev/null || true; done
  bash "$raiz/tools/servicio.sh" stop || true
}
trap terminar EXIT

bash tools/servicio.sh start

# The floating window must be placed and kept above others, which Wayland
# compositors don't allow: use GDK's X11 backend (XWayland on Wayland).
export GDK_BACKEND=x11

if [[ -z ${DISPLAY:-} ]]; then
  echo "run: no display found; starting a virtual one (Xvfb)."
  archivo=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$archivo" >/dev/null 2>&1 &
  hijos+=($!)
  for _ in $(seq 100); do [[ -s $archivo ]] && break; sleep 0.2; done
  numero=$(tr -dc '0-9' <"$archivo")
  rm -f "$archivo"
  [[ -n $numero ]] || { echo "run: Xvfb did not start." >&2; exit 1; }
  export DISPLAY=":$numero"
  xcompmgr >/dev/null 2>&1 &
  hijos+=($!)
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  hijos+=($!)
  captura=${TMPDIR:-/tmp}/tembrel-pantalla.png
  echo "run: a screenshot of that screen is saved every 5 s to $captura"
  (
    while sleep 5; do
      import -display "$DISPLAY" -window root "$captura.tmp.png" 2>/dev/null &&
        mv -f "$captura.tmp.png" "$captura"
    done
  ) &
  hijos+=($!)
fi

set +e
"$programa"
estado=$?
set -e
exit "$estado"
