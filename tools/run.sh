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
#
#   tools/run.sh                 the program with the user's own data folders
#   tools/run.sh --usuario NAME  another Tembrel user on the same machine, with
#                                data folders of its own (estado/usuarios/NAME/)
#                                against the same local service, so that two
#                                users can send each other notices
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD

usuario=
while (($#)); do
  case $1 in
    --usuario)
      if (($# < 2)); then
        echo "run: --usuario needs a name (usage: tools/run.sh [--usuario NAME])" >&2
        exit 2
      fi
      usuario=$2
      shift 2
      ;;
    *)
      echo "run: unknown option $1 (usage: tools/run.sh [--usuario NAME])" >&2
      exit 2
      ;;
  esac
done
if [[ -n $usuario && ! $usuario =~ ^[A-Za-z0-9_-]{1,32}$ ]]; then
  echo "run: the user's name is 1 to 32 letters, digits, '-' or '_' (got '$usuario')." >&2
  exit 2
fi

bash tools/install.sh --ejecutar
# A build folder of its own, apart from the test command's build/ (which has
# other settings), or $TEMBREL_BUILD_DIR; tools/servicio.sh takes the service
# from the same one.
construccion=${TEMBREL_BUILD_DIR:-$raiz/build-run}
export TEMBREL_BUILD_DIR=$construccion
if [[ ! -f $construccion/build.ninja ]]; then
  echo "run: the first build takes several minutes; later runs rebuild only what changed."
fi
cmake -S . -B "$construccion" -G Ninja -DTEMBREL_BUILD_TESTS=OFF -DTEMBREL_AUTOMATION=OFF >/dev/null
cmake --build "$construccion" -j"$(nproc)" --target tembrel tembrel-servicio

programa=$construccion/src/tembrel
if [[ ! -x $programa ]]; then
  echo "run: the program was not built ($programa)." >&2
  exit 1
fi

# The service is stopped at the end only by the run that started it, so that
# a second user's run leaves the first one's service up.
propio=1
if bash tools/servicio.sh status >/dev/null; then propio=0; fi

hijos=()
terminar() {
  for pid in "${hijos[@]}"; do kill "$pid" 2>/dev/null || true; done
  if ((propio)); then bash "$raiz/tools/servicio.sh" stop || true; fi
}
trap terminar EXIT

bash tools/servicio.sh start

# Another user's data folders: the web views keep the session, the history and
# the profile there.
if [[ -n $usuario ]]; then
  carpeta=${TEMBREL_ESTADO:-$raiz/estado}/usuarios/$usuario
  mkdir -p "$carpeta/datos" "$carpeta/cache"
  export XDG_DATA_HOME=$carpeta/datos XDG_CACHE_HOME=$carpeta/cache
  echo "run: user '$usuario', data in $carpeta"
fi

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
  # A path of this user's (and of this Tembrel user's), so that two users of
  # one machine don't meet.
  captura=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/tembrel-pantalla-$(id -u)${usuario:+-$usuario}.png
  echo "run: a screenshot of that screen is saved every 5 s to $captura"
  (
    while sleep 5; do
      import -display "$DISPLAY" -window root "$captura.tmp.png" 2>/dev/null &&
        mv -f "$captura.tmp.png" "$captura"
    done
  ) &
  hijos+=($!)
fi

# With a stored session the program starts signed in and its panel stays
# hidden until the user opens it.
if bash "$raiz/tools/sesion_guardada.sh"; then
  echo "run: Tembrel is starting signed in; its panel stays hidden. Click the quib at the right edge of the"
  echo "run: screen, or \"Abrir Tembrel\" in the tray icon's menu, to open it; \"Salir\" there stops the program."
else
  echo "run: Tembrel is starting. Sign up (\"Crear cuenta\") or sign in in the panel;"
  echo "run: the tray's \"Abrir Tembrel\" shows the panel again, and \"Salir\" in its menu stops the program."
fi
if [[ -z $usuario ]]; then
  echo "run: to try a notice, run a second user from another terminal: bash tools/run.sh --usuario beto"
fi
set +e
"$programa"
estado=$?
set -e
exit "$estado"
