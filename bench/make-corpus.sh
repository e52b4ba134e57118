#!/usr/bin/env bash
# Builds the benchmarks' inputs from files on this machine, in a fixed order so that runs
# compare.
#
# make-corpus.sh OUTDIR             the compressor benchmark's inputs:
#   source.dat  C and C++ headers from /usr/include
#   web.dat     HTML, CSS and JavaScript from /usr/share and /usr/lib
#   binary.dat  shared libraries from /usr/lib
#   random.dat  incompressible bytes (a seeded generator)
# make-corpus.sh --folders OUTDIR   also the project folders that bench/compare.sh packs, each
# with a project.json at its top:
#   web/     a web project: the npm packages pinned by bench/web-project (npm install)
#   small/   10,000 small text files in nested folders (a seeded generator)
#   mixed/   mixed.dat, 200 MB of headers, documentation and shared libraries
#   random/  random.dat, 50 MB of incompressible bytes (a seeded generator)
# Folders that exist already are kept, so a second run only checks them.
set -eu  # no pipefail: the file lists are cut short on purpose

folders=false
if [ "${1:-}" = "--folders" ]; then folders=true; shift; fi
out=${1:?usage: make-corpus.sh [--folders] OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
export LC_ALL=C
MIB=$((1024 * 1024))

# Concatenates the listed files (NUL-separated on stdin) up to $1 bytes.
gather() {
  xargs -0 cat 2>/dev/null | head -c "$1" || true
}

headers() {
  find /usr/include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' \) -print0 2>/dev/null | sort -z
}
web_sources() {
  find /usr/share /usr/lib -type f -name '*.css' -print0 2>/dev/null | sort -z
  find /usr/share /usr/lib -type f -name '*.html' -print0 2>/dev/null | sort -z
  find /usr/share /usr/lib -type f -name '*.js' -print0 2>/dev/null | sort -z
}
libraries() {
  find /usr/lib -type f -name '*.so*' -size +16k -print0 2>/dev/null | sort -z
}
# seeded_bytes SEED COUNT: COUNT bytes that do not compress, the same on every run.
seeded_bytes() {
  python3 -c '
import random, sys
random.seed(int(sys.argv[1]))
sys.stdout.buffer.write(random.randbytes(int(sys.argv[2])))
' "$1" "$2"
}

# require FILE MINIMUM: fails when FILE came out smaller than MINIMUM bytes.
require() {
  size=$(stat -c %s "$1")
  if [ "$size" -lt "$2" ]; then
    echo "make-corpus: $1 is only $size bytes; this machine lacks the files it is built from" >&2
    exit 1
  fi
}

limit=$((8 * MIB))
headers | gather "$limit" > "$out/source.dat"
web_sources | gather "$limit" > "$out/web.dat"
libraries | gather "$limit" > "$out/binary.dat"
seeded_bytes 20261222 $((4 * MIB)) > "$out/random.dat"
for f in source web binary random; do require "$out/$f.dat" 65536; done

$folders || exit 0

marker() { printf '{ "name": "%s" }\n' "$1" > "$2/project.json"; }

if [ ! -f "$out/web/project.json" ]; then
  rm -rf "$out/web.partial"
  mkdir -p "$out/web.partial"
  cp "$here/web-project/package.json" "$here/web-project/package-lock.json" "$out/web.partial/"
  # The lock file pins every package; scripts stay off so nothing but the packages lands.
  npm install --prefix "$out/web.partial" --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null
  marker web "$out/web.partial"
  mv "$out/web.partial" "$out/web"
fi

if [ ! -f "$out/small/project.json" ]; then
  rm -rf "$out/small.partial"
  python3 - "$out/small.partial" <<'PY'
import os, random, sys
# 10,000 files of 200 to 2,000 bytes of word-like text, 10 per folder, in folders nested three
# deep (10 x 10 x 10 x 10 files).
root = sys.argv[1]
rng = random.Random(19800101)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
for n in range(10000):
    folder = os.path.join(root, "a%d" % (n // 1000), "b%d" % (n // 100 % 10), "c%d" % (n // 10 % 10))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(200, 2000)
    text = []
    length = 0
    while length < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 12))) + "\n"
        text.append(line)
        length += len(line)
    with open(os.path.join(folder, "file%d.txt" % (n % 10)), "w") as f:
        f.write("".join(text)[:size])
PY
  marker small "$out/small.partial"
  mv "$out/small.partial" "$out/small"
fi

if [ ! -f "$out/mixed/project.json" ]; then
  rm -rf "$out/mixed.partial"
  mkdir -p "$out/mixed.partial"
  {
    headers | gather $((80 * MIB))
    find /usr/share/doc /usr/share/man /usr/share/perl5 -type f -print0 2>/dev/null | sort -z | gather $((40 * MIB))
    libraries | gather $((80 * MIB))
  } > "$out/mixed.partial/mixed.dat"
  require "$out/mixed.partial/mixed.dat" $((200 * MIB))
  marker mixed "$out/mixed.partial"
  mv "$out/mixed.partial" "$out/mixed"
fi

if [ ! -f "$out/random/project.json" ]; then
  rm -rf "$out/random.partial"
  mkdir -p "$out/random.partial"
  seeded_bytes 20261223 $((50 * MIB)) > "$out/random.partial/random.dat"
  marker random "$out/random.partial"
  mv "$out/random.partial" "$out/random"
fi
