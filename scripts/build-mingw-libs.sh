#!/usr/bin/env bash
# Builds the libraries the reader decodes bzip2, LZMA, xz and zstd entries with, for the 32-bit
# Windows build: static MinGW builds of Debian's own source packages (bzip2, xz-utils, libzstd),
# fetched with apt-get source into a cached folder. Does nothing when the libraries are built.
#   build-mingw-libs.sh [PREFIX]   (default: $QUILLON_MINGW_PREFIX, else ~/.cache/quillon/mingw-i686)
# cmake/i686-w64-mingw32.cmake looks for them in PREFIX.
set -euo pipefail

prefix=${1:-${QUILLON_MINGW_PREFIX:-$HOME/.cache/quillon/mingw-i686}}
sources="$(dirname "$prefix")/debian-src"
host=i686-w64-mingw32
if [ -f "$prefix/lib/libbz2.a" ] && [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/lib/libzstd.a" ]; then
  echo "build-mingw-libs: built already in $prefix"
  exit 0
fi
mkdir -p "$prefix/include" "$prefix/lib" "$sources"

# Debian's source packages: a deb-src entry for the release's main archive, then apt-get source.
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
if ! ls "$sources"/bzip2_*.dsc "$sources"/xz-utils_*.dsc "$sources"/libzstd_*.dsc >/dev/null 2>&1; then
  list=/etc/apt/sources.list.d/quillon-src.sources
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    . /etc/os-release
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$VERSION_CODENAME" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -qq
  fi
  (cd "$sources" && apt-get source -qq --download-only bzip2 xz-utils libzstd)
fi
unpacked() {  # the folder of source package $1, unpacked (with Debian's patches)
  local dsc
  dsc=$(ls "$sources"/"$1"_*.dsc | head -n 1)
  local folder="$sources/build-$1"
  if [ ! -d "$folder" ]; then dpkg-source -x "$dsc" "$folder" >/dev/null; fi
  echo "$folder"
}

# bzip2: the library's seven files (Debian's bzlib.h declares functions, not pointers to load
# from a DLL, unless BZ_IMPORT is defined).
folder=$(unpacked bzip2)
objects=()
for name in blocksort huffman crctable randtable compress decompress bzlib; do
  $host-gcc -O2 -c "$folder/$name.c" -o "$folder/$name.o"
  objects+=("$folder/$name.o")
done
rm -f "$prefix/lib/libbz2.a"
$host-ar rcs "$prefix/lib/libbz2.a" "${objects[@]}"
cp "$folder/bzlib.h" "$prefix/include/"

# liblzma alone: no tools, no threads (the reader decodes one stream on one thread).
folder=$(unpacked xz-utils)
(cd "$folder" && ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
   --disable-threads --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
   --disable-scripts --disable-doc --disable-nls >/dev/null &&
 make -s -j "$(nproc)" -C src/liblzma >/dev/null && make -s -C src/liblzma install >/dev/null)

# libzstd, single-threaded and without the legacy formats.
folder=$(unpacked libzstd)
make -s -j "$(nproc)" -C "$folder/lib" libzstd.a-nomt CC=$host-gcc AR=$host-ar ZSTD_LEGACY_SUPPORT=0 \
  >"$folder/mingw-build.log" 2>&1 || { cat "$folder/mingw-build.log"; exit 1; }
cp "$folder/lib/libzstd.a" "$prefix/lib/"
cp "$folder/lib/zstd.h" "$folder/lib/zstd_errors.h" "$prefix/include/"
echo "build-mingw-libs: bzip2, liblzma and zstd built in $prefix"
