#!/usr/bin/env bash
# Runs Tembrel against the local service: installs what is missing, builds
# the program and the service (nothing else) in build-run/, starts PostgreSQL
# and the local service, then the program on the user's display; stops the
# service when the program ends.
#
# Without a display (a server, a container) it says so and runs the program on
# a virtual display (Xvfb, with a compositor for the transparent window and a
# tray host for the icon), saving a screenshot of that screen every few
# seconds to a file of this user whose path it prints.
set -euo pipefail
echo "run: the first build takes several minutes; later runs rebuild only what changed."
cd "$(dirname "$0")/.."
raiz=$PWD
bash tools/install.sh --ejecutar
# A build folder of its own, apart from the test command's build/ (which has
# other settings), or $TEMBREL_BUILD_DIR; tools/servicio.sh takes the service
# from the same one.
construccion=${TEMBREL_BUILD_DIR:-$raiz/build-run}
export TEMBREL_BUILD_DIR=$construccion
cmake -S . -B "$construccion" -G Ninja -DTEMBREL_BUILD_TESTS=OFF -DTEMBREL_AUTOMATION=OFF >/dev/null
cmake --build "$construccion" -j"$(nproc)" --target tembrel tembrel-servicio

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
  limite=$(($(date +%s) + 60))
  until [[ -s $archivo ]] || (($(date +%s) >= limite)); do sleep 0.1; done
  numero=$(tr -dc '0-9' <"$archivo")
  rm -f "$archivo"
  [[ -n $numero ]] || { echo "run: Xvfb did not start." >&2; exit 1; }
  export DISPLAY=":$numero"
  echo "run: the virtual display is $DISPLAY."
  xcompmgr >/dev/null 2>&1 &
  hijos+=($!)
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  hijos+=($!)
  # A path of this user's, so that two users of one machine don't meet.
  captura=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/tembrel-pantalla-$(id -u).png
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
