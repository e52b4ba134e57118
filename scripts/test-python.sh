#!/usr/bin/env bash
# Installs bindings/python offline into a fresh virtual environment and runs its tests with
# pytest against the C library of a native build. Usage: scripts/test-python.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/native}"
library="$(ls "$build"/lib/libquillon_c.so 2>/dev/null || true)"
if [ -z "$library" ]; then
  echo "test-python: no libquillon_c.so in $build/lib; build the native preset first" >&2
  exit 1
fi

# Debian's python3-pytest (scripts/install-deps.sh) belongs to /usr/bin/python3.
python=python3
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c "import pytest" 2>/dev/null; then python="$candidate"; break; fi
done
if ! "$python" -c "import pytest" 2>/dev/null; then
  echo "test-python: pytest is missing (Debian: python3-pytest)" >&2
  exit 1
fi

# Absolute, as the tests run from inside the build folder.
venv="$(cd "$build" && pwd)/python-venv"
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
# --no-index: the package and its build backend need nothing from the network.
"$venv/bin/python" -m pip install --quiet --no-index ./bindings/python
# From outside the source tree, so the installed package is the one imported.
(cd "$build" && QUILLON_C_LIBRARY="$(cd lib && pwd)/libquillon_c.so" \
  "$venv/bin/python" -m pytest -q "$OLDPWD/bindings/python/tests")
