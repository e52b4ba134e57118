#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora: small archives of a tiny project tree written by the
# peers (zip, python3 zipfile) and by make_seed_archives, entry names, and compressor inputs.
#
# make-seeds.sh MAKE_SEED_ARCHIVES SEED_FOLDER   (SEED_FOLDER/<target>/ is replaced)
set -euo pipefail
maker="$(realpath "$1")"
seeds="$(realpath -m "$2")"

rm -rf "$seeds"
mkdir -p "$seeds/unzip_any" "$seeds/entry_names" "$seeds/deflate_round_trip" "$seeds/deflate_spread"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The tiny tree: a project folder with text, an empty file, a nested folder and a script.
tree="$work/site"
mkdir -p "$tree/css" "$tree/empty"
printf '{ "name": "site" }\n' >"$tree/project.json"
for i in 1 2 3 4; do printf '<p>paragraph %s of a small page</p>\n' "$i"; done >"$tree/index.html"
printf 'body { margin: 0 }\n' >"$tree/css/main.css"
: >"$tree/blank.txt"
printf '#!/bin/sh\necho hi\n' >"$tree/run.sh" && chmod +x "$tree/run.sh"

zips="$seeds/unzip_any"
(cd "$work" && zip -qr -0 "$zips/peer-stored.zip" site)
(cd "$work" && zip -qr -9 "$zips/peer-deflated.zip" site)
(cd "$work" && zip -qr -P fuzz "$zips/peer-encrypted.zip" site)
(cd "$work" && zip -qr - site | cat >"$zips/peer-streamed.zip")   # data descriptors
(cd "$work" && zip -qr -X -D "$zips/peer-no-extras.zip" site)
(cd "$work" && zip -qr -fz "$zips/peer-zip64.zip" site)                # ZIP64 fields and end record
(cd "$work" && zip -q "$zips/peer-stdin.zip" - <site/index.html)        # ZIP64 local header only
# The methods the reader decodes as 7-Zip and Python write them, and 7-Zip's AES.
if command -v 7zz >/dev/null; then
  for method in Deflate64 BZip2 LZMA; do (cd "$work" && 7zz a -tzip "-mm=$method" "$zips/7zip-$method.zip" site >/dev/null); done
  (cd "$work" && 7zz a -tzip -pfuzz -mem=AES128 "$zips/7zip-aes.zip" site >/dev/null)
fi
python3 - "$work" "$zips" <<'PY'
import sys, zipfile
work, out = sys.argv[1], sys.argv[2]
for name, method in (("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)):
    with zipfile.ZipFile(f"{out}/python-{name}.zip", "w", method) as z:
        z.write(f"{work}/site/index.html", "site/index.html")
PY
python3 - "$work" "$zips" <<'PY'
import io, sys, zipfile
work, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(f"{out}/python-deflated.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.write(f"{work}/site/index.html", "site/index.html")
    z.writestr("site/ünïcode.txt", "named in UTF-8\n")
    z.writestr("site/sub/", "")
stream = io.BytesIO()
class Unseekable(io.RawIOBase):  # makes zipfile write data descriptors
    def writable(self): return True
    def write(self, b): return stream.write(b)
with zipfile.ZipFile(Unseekable(), "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("site/streamed.txt", "w") as f: f.write(b"streamed " * 20)
open(f"{out}/python-streamed.zip", "wb").write(stream.getvalue())
PY
# Cut downloads, salvaged from their local headers: sizes in the headers, and in descriptors.
for name in peer-deflated peer-streamed; do
  size=$(wc -c <"$zips/$name.zip")
  head -c $((size * 3 / 4)) "$zips/$name.zip" >"$zips/cut-$name.zip"
done
"$maker" "$zips" "$tree"

names="$seeds/entry_names"
n=0
for name in 'site/index.html' 'C:\dir\..\x.txt' '/abs/file' 'a/../../b' '..\..\x' 'a/./b/' 'D:' \
            '\\server\share\f' 'site/ünïcode.txt' '...' 'a\..'; do
  n=$((n + 1)); printf '%s' "$name" >"$names/name-$n"
done
# Long forms: runs of separators and parents in front of a short name (whole, they fit; cut to
# 259 units they became another name), names just over the limit, and legacy code page 437 bytes.
repeat() { local i out=""; for ((i = 0; i < $2; i++)); do out+=$1; done; printf '%s' "$out"; }
printf '%s' "$(repeat / 253)run.sh.txt" >"$names/long-separators"
printf '%s' "$(repeat '\' 300)x.txt" >"$names/long-backslashes"
printf '%s' "$(repeat ../ 200)x.txt" >"$names/long-parents"
printf '%s' "$(repeat a 259)" >"$names/long-259"
printf '%s' "$(repeat a 259)b" >"$names/long-260"
printf '%s' "$(repeat 'dir/' 70)" >"$names/long-folders"
printf 'caf\x82/\x8a\xc0\xaf..\xc0\xafx' >"$names/cp437"

inputs="$seeds/deflate_round_trip"
# Two leading bytes choose the level and the read size; the rest is the input.
printf '\x07\x00' | cat - "$tree/index.html" >"$inputs/text-level8"
printf '\x00\x01' | cat - "$zips/peer-deflated.zip" >"$inputs/binary-level1"
{ printf '\x03\x02'; head -c 70000 /dev/zero | tr '\0' 'a'; } >"$inputs/run-crossing-window"
{ printf '\x05\x02'; for i in $(seq 1 2000); do printf 'line %s of a text that repeats\n' $((i % 97)); done; } \
  >"$inputs/long-text"

spread="$seeds/deflate_spread"
# Three leading bytes choose the level, the helpers and chunks, and the span; the rest repeats.
printf '\x04\x0a\x10' | cat - "$tree/index.html" >"$spread/text"
printf '\x04\x05\x00a' >"$spread/one-byte-run"
{ printf '\x02\x0e\x3f'; for i in $(seq 10 95); do printf 'x%s' "$i"; done; } >"$spread/period-258"
{ printf '\x03\x07\x08'; head -c 3000 "$zips/peer-deflated.zip"; } >"$spread/binary"
