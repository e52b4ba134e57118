#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build and test Quillon: installs only what is missing.
# With --bench it also installs what bench/compare.sh needs (npm, hyperfine, GNU time, perf,
# and pigz and libdeflate-gzip, the single-file peers of the performance table).
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

# The reader's other methods and AES: libbz2, liblzma, libzstd, Nettle.
native="cmake ninja-build g++ zlib1g-dev libbz2-dev liblzma-dev libzstd-dev nettle-dev googletest libgtest-dev libbenchmark-dev pkg-config"
packaging="dpkg-dev file"  # cpack -G DEB: dpkg-shlibdeps finds the package's dependencies
# dpkg-dev: dpkg-source, for the Debian source packages build-mingw-libs.sh builds with MinGW.
windows="g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 dpkg-dev"
peers="zip unzip libarchive-tools 7zip python3 python3-pytest python3-venv python3-docx man-db zstd xz-utils"
fuzz="clang libclang-rt-14-dev"
format="clang-format"  # scripts/check-format.sh
consumers="mono-mcs mono-runtime"  # the C# example of docs/embedding.md is built and run against libquillon_c
bench=""
if [ "${1:-}" = "--bench" ]; then
  bench="hyperfine time linux-perf valgrind strace pigz libdeflate-tools"
  # An npm that came with another Node.js package serves as well as Debian's.
  command -v npm >/dev/null || bench="$bench npm"
fi

missing=()
for pkg in $native $packaging $windows $peers $fuzz $format $consumers $bench; do
  # dpkg-query knows "wine32:i386" by that name once the i386 architecture exists.
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is installed"
else
  echo "install-deps: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian has no MinGW builds of bzip2, liblzma and zstd: the Windows build links its own,
# built from Debian's source packages (cached once built).
bash "$(dirname "$0")/build-mingw-libs.sh"
