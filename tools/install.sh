#!/usr/bin/env bash
# Installs what the project builds, runs and tests with, and nothing twice:
# Debian packages from tools/paquetes-debian.txt and the npm packages pinned by
# package-lock.json. Safe to run again; it only installs what is missing.
#
#   tools/install.sh              everything (the test command)
#   tools/install.sh --ejecutar   what building and running need: the npm
#                                 packages, test tooling only, are left out
set -euo pipefail
cd "$(dirname "$0")/.."
solo_ejecutar=false
[[ ${1:-} == --ejecutar ]] && solo_ejecutar=true

mapfile -t paquetes < <(grep -v -e '^#' -e '^[[:space:]]*$' tools/paquetes-debian.txt)
faltan=()
for p in "${paquetes[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    faltan+=("$p")
  fi
done
if ((${#faltan[@]})); then
  echo "install: Debian packages missing: ${faltan[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Without an fsync after every file: a fresh machine's install of the whole
  # list is several minutes of mostly writing to disk.
  apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io \
    "${faltan[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
if ! $solo_ejecutar && [[ -f package-lock.json ]]; then
  sello=node_modules/.tembrel-lock
  if [[ ! -f $sello ]] || ! cmp -s package-lock.json "$sello"; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$sello"
  fi
fi
