#!/usr/bin/env bash
# Checks that every C++ file of the tree follows the project's format
# (.clang-format) and names each one that differs; with --fix it formats
# them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t archivos < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc')
else
  mapfile -t archivos < <(find bench config servicio shell src tests \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -type f | sort)
fi
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${archivos[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${archivos[@]}"; then
  echo "formato: the files above differ from .clang-format; run: bash tools/formato.sh --fix" >&2
  exit 1
fi
echo "formato: ${#archivos[@]} C++ files in the project's format"
