#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, and runs CTest, under
# which every kind of test is registered (C++, node, browser, SQL, service,
# the real program under Xvfb). Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh

jobs=$(nproc)
# The end-to-end test runs the real program, whose backend address is built
# in, against a local service on that address's port. A port below the
# kernel's range of free ports, so that no other test's service can take it,
# and not the run command's 54321, so that a developer's running service
# does not meet it.
prueba=http://127.0.0.1:29871
cmake -S . -B build -G Ninja -DTEMBREL_BUILD_TESTS=ON -DTEMBREL_AUTOMATION=ON \
  -DTEMBREL_URL_BASE="$prueba" -DTEMBREL_URL_VERSION="$prueba/version-windows.json" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900 "$@"
