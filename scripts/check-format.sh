#!/usr/bin/env bash
# Checks that the C and C++ sources keep the house style of .clang-format; with --apply,
# reformats them in place instead. Exits non-zero when a file would change.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files -- src tools include tests bench | grep -E '\.(c|cpp|h|hpp)$')
if [ "${1:-}" = "--apply" ]; then
  clang-format -i --style=file "${sources[@]}"
else
  clang-format --dry-run -Werror --style=file "${sources[@]}"
fi
