#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build and test Quillon: installs only what is missing.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

native="cmake ninja-build g++ zlib1g-dev googletest libgtest-dev libbenchmark-dev pkg-config"
windows="g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386"
peers="zip unzip libarchive-tools 7zip python3"

missing=()
for pkg in $native $windows $peers; do
  # dpkg-query knows "wine32:i386" by that name once the i386 architecture exists.
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
