#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, and runs CTest, under
# which every kind of test is registered (C++, node, browser, SQL, service,
# the real program under Xvfb). Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh

jobs=$(nproc)

# One untouched PostgreSQL cluster, made while the build runs, that every test
# starting a cluster of its own copies instead of running initdb again. In
# /tmp: the cluster's owner must reach the folder.
plantilla=$(mktemp -d /tmp/tembrel-pg-plantilla.XXXXXX)
trap 'rm -rf "$plantilla"' EXIT
bash tools/pg_temporal.sh template "$plantilla" &
haciendo_plantilla=$!

# The end-to-end test runs the real program, whose backend address is built
# in, against a local service on that address's port. A port below the
# kernel's range of free ports, so that no other test's service can take it,
# and not the run command's 54321, so that a developer's running service
# does not meet it.
prueba=http://127.0.0.1:29871
# Optimised as the program is, with line tables only (-g1): backtraces keep
# their files and lines, and the compiler does a quarter less work than with
# full debug information.
cmake -S . -B build -G Ninja -DTEMBREL_BUILD_TESTS=ON -DTEMBREL_AUTOMATION=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTEMBREL_URL_BASE="$prueba" -DTEMBREL_URL_VERSION="$prueba/version-windows.json" >/dev/null
cmake --build build -j"$jobs"

if wait "$haciendo_plantilla"; then
  export TEMBREL_PG_PLANTILLA=$plantilla
fi
# Each test's COST starts the longest first even where CTest has no timings
# of its own yet.
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900 "$@"
