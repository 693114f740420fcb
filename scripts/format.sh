#!/usr/bin/env bash
# Formats every C/C++ source that git tracks with the repository's .clang-format.
#   scripts/format.sh          rewrite the files in place
#   scripts/format.sh --check  only report files that differ (exit 1)
# Debian 12's clang-format 14 is the reference: other versions wrap some lines differently.
set -euo pipefail
cd "$(dirname "$0")/.."
cf=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  exec "$cf" --dry-run -Werror "${files[@]}"
fi
exec "$cf" -i "${files[@]}"
