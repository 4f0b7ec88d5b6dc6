#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, and runs CTest, under
# which every kind of test is registered (C++, node, browser, SQL, service,
# the real program under Xvfb). Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DTEMBREL_BUILD_TESTS=ON -DTEMBREL_AUTOMATION=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900 "$@"
