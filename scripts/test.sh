#!/usr/bin/env bash
# Installs what is missing, then builds every preset and runs all of its tests.
# Exits non-zero when any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

status=0
# Include directions: each module includes only itself and the modules below it (capi → api →
# writer, reader → deflate (writer only), zipformat → platform; the public headers and the
# exported class in quillon/). The tool stands on the public headers (quillon/) and the
# operating-system layer (platform/) alone, as any host of the library would.
echo "=== include directions"
includes_outside() {  # folder, then the modules it may include
  local folder=$1 allowed
  shift
  allowed=$(IFS='|'; echo "$*")
  grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](api|capi|reader|writer|deflate|zipformat|platform|quillon)/' \
    "$folder" | grep -vE "include[[:space:]]*[\"<]($allowed)/"
}
wrong_way=0
while read -r folder allowed; do
  includes_outside "$folder" $allowed && wrong_way=1
done <<'LAYERS'
src/platform    platform
src/zipformat   zipformat platform
src/deflate     deflate zipformat platform
src/reader      reader zipformat platform
src/writer      writer deflate zipformat platform
src/api         api writer reader zipformat platform quillon
src/capi        capi api writer reader zipformat platform quillon
include/quillon quillon
tools/quillon   quillon platform
LAYERS
if [ "$wrong_way" -ne 0 ]; then
  echo "=== the includes above reach a module their own may not include"
  status=1
fi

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
