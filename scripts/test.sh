#!/usr/bin/env bash
# Installs what is missing, then builds every preset and runs all of its tests.
# Exits non-zero when any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

status=0
echo "=== format"
bash scripts/check-format.sh || status=1

# tsan builds and runs only the simultaneous-call, worker-pool and spread-run tests (see CMakePresets.json).
for preset in native sanitizer windows tsan; do
  echo "=== $preset: configure and build"
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    echo "=== $preset: test"
    ctest --preset "$preset" || status=1
  else
    echo "=== $preset: build failed"
    status=1
  fi
done

# The Python module, installed offline, against the native build's C library.
echo "=== python: install and test"
bash scripts/test-python.sh build/native || status=1

# Every fuzz target for 30 seconds: its seeds, the corpus kept from earlier runs, new inputs.
echo "=== fuzz: configure, build and run"
bash scripts/fuzz.sh 30 || status=1

if [ "$status" -eq 0 ]; then echo "=== all presets passed"; else echo "=== some presets failed"; fi
exit "$status"
