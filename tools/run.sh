#!/usr/bin/env bash
# Runs Tembrel against the local service: installs what is missing, builds,
# starts PostgreSQL and the local service, then the program; stops the service
# when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh
cmake -S . -B build -G Ninja -DTEMBREL_BUILD_TESTS=OFF -DTEMBREL_AUTOMATION=OFF >/dev/null
cmake --build build -j"$(nproc)"

if [[ -x tools/servicio.sh ]]; then
  bash tools/servicio.sh start
  trap 'bash tools/servicio.sh stop' EXIT
fi

if [[ -x build/src/tembrel ]]; then
  GDK_BACKEND=x11 build/src/tembrel
else
  echo "run: the program is not built yet (build/src/tembrel)." >&2
  exit 1
fi
