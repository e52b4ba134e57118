#!/usr/bin/env bash
# Builds the Python package's wheel offline (its backend builds the C library with CMake and
# puts it inside), installs it into a fresh virtual environment and runs the package's tests
# with pytest against the library the package carries. Usage: scripts/test-python.sh [BUILD_DIR]
# (the wheel and its CMake build folder are kept below BUILD_DIR, so later runs rebuild little).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/native}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"  # absolute, as the tests run from inside the build folder

# Debian's python3-pytest (scripts/install-deps.sh) belongs to /usr/bin/python3.
python=python3
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c "import pytest" 2>/dev/null; then python="$candidate"; break; fi
done
if ! "$python" -c "import pytest" 2>/dev/null; then
  echo "test-python: pytest is missing (Debian: python3-pytest)" >&2
  exit 1
fi

package_build="$build/python-package"
dist="$build/python-dist"
rm -rf "$dist"
# --no-index: the package and its build backend need nothing from the network.
env -u QUILLON_C_LIBRARY "$python" -m pip wheel --quiet --no-index --no-deps -w "$dist" \
  --config-settings "build-dir=$package_build" ./bindings/python
wheel="$(ls "$dist"/quillon-*.whl)"

venv="$build/python-venv"
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-index "$wheel"
# Another python3 on the PATH (pyenv's, say) installs the source folder into a fresh venv too.
other=""
for candidate in $(type -ap python3); do
  if [ "$(readlink -f "$candidate")" != "$(readlink -f "$(command -v "$python")")" ]; then
    other="$candidate"
    break
  fi
done

# From outside the source tree, so the installed package is the one imported.
(cd "$build" && env -u QUILLON_C_LIBRARY QUILLON_WHEEL="$wheel" QUILLON_PACKAGE_BUILD_DIR="$package_build" \
  QUILLON_OTHER_PYTHON="$other" \
  "$venv/bin/python" -m pytest -q "$OLDPWD/bindings/python/tests")
