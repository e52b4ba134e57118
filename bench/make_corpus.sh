#!/usr/bin/env bash
# Builds the compressor benchmark's inputs from files on this machine, in a fixed order so
# that runs compare: make_corpus.sh OUTDIR
#   source.dat  C and C++ headers from /usr/include
#   web.dat     HTML, CSS and JavaScript from /usr/share and /usr/lib
#   binary.dat  shared libraries from /usr/lib
#   random.dat  incompressible bytes (a seeded generator)
set -eu  # no pipefail: the file lists are cut short on purpose

out=${1:?usage: make_corpus.sh OUTDIR}
mkdir -p "$out"
export LC_ALL=C
limit=$((8 * 1024 * 1024))

# Concatenates the listed files (NUL-separated on stdin) up to $limit bytes.
gather() {
  xargs -0 cat 2>/dev/null | head -c "$limit" || true
}

find /usr/include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' \) -print0 2>/dev/null |
  sort -z | gather > "$out/source.dat"

{
  find /usr/share /usr/lib -type f -name '*.css' -print0 2>/dev/null | sort -z
  find /usr/share /usr/lib -type f -name '*.html' -print0 2>/dev/null | sort -z
  find /usr/share /usr/lib -type f -name '*.js' -print0 2>/dev/null | sort -z
} | gather > "$out/web.dat"

find /usr/lib -type f -name '*.so*' -size +16k -print0 2>/dev/null | sort -z | gather > "$out/binary.dat"

python3 -c '
import random, sys
random.seed(20261222)
sys.stdout.buffer.write(random.randbytes(4 * 1024 * 1024))
' > "$out/random.dat"

for f in source web binary random; do
  size=$(stat -c %s "$out/$f.dat")
  if [ "$size" -lt 65536 ]; then
    echo "make_corpus: $f.dat is only $size bytes; this machine lacks the files it is built from" >&2
    exit 1
  fi
done
