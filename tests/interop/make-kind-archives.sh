#!/bin/bash
# Makes the peers' archives of entry kinds that the fixture folder's archives do not show: names
# in code page 437, folders marked only by a trailing "/", and methods and encryption that we do
# not read or read through their own decoders. Called by make-peer-archives.sh.
#   make-kind-archives.sh OUTDIR
# OUTDIR/kinds holds the folders packed; OUTDIR/peers/<kind>-<producer>.zip the archives. A peer
# that is missing, or fails, leaves its archive out; the test that needs it skips.
set -u
out=${1:?usage: make-kind-archives.sh OUTDIR}
export LC_ALL=C.UTF-8
kinds="$out/kinds"
peers="$out/peers"
rm -rf "$kinds"
mkdir -p "$kinds" "$peers" || exit 1

have() { command -v "$1" >/dev/null 2>&1; }
# make NAME FOLDER COMMAND...: runs the command in FOLDER; a failure removes the archive.
make() {
  local name=$1 folder=$2; shift 2
  if ! (cd "$folder" && "$@") >/dev/null 2>&1; then
    echo "make-kind-archives: $name failed" >&2
    rm -f "$peers/$name"
  fi
}
text() { for i in $(seq 1 200); do echo "Line $i of $1, which compresses well."; done; }

if have zip; then
  # File names in raw bytes, as a system whose names are code page 437 has them: zip stores the
  # bytes as they are, without the UTF-8 flag. 0x82 is é there, 0x8A è.
  mkdir -p "$kinds/cp437/legacy"
  printf 'e acute' >"$kinds/cp437/legacy/caf$(printf '\202').txt"
  printf 'e grave' >"$kinds/cp437/legacy/caf$(printf '\212').txt"
  make names-cp437-zip.zip "$kinds/cp437" env LC_ALL=C zip -q -r "$peers/names-cp437-zip.zip" legacy
fi

if have jar; then
  # jar marks folders by their trailing "/" alone (MS-DOS host, attributes 0), and deflates
  # META-INF/ into the two bytes of an empty stream.
  mkdir -p "$kinds/jar/bare/sub"
  text "a class file" >"$kinds/jar/bare/sub/Main.class"
  make folders-jar.jar "$kinds/jar" jar cf "$peers/folders-jar.jar" bare
fi

if have python3; then
  # Folders as Go's archive/zip and Java's ZipOutputStream write them: a trailing "/", MS-DOS
  # host, attributes 0, stored or deflated (two bytes, no data).
  make folders-python.zip "$kinds" python3 - "$peers/folders-python.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for name, method, data in [("bare/", zipfile.ZIP_STORED, b""),
                               ("bare/deflated/", zipfile.ZIP_DEFLATED, b""),
                               ("bare/backslash\\", zipfile.ZIP_STORED, b""),
                               ("bare/sub/file.txt", zipfile.ZIP_DEFLATED, b"inside a bare folder\n")]:
        info = zipfile.ZipInfo(name, (2020, 6, 15, 12, 34, 56))
        info.create_system = 0
        info.external_attr = 0
        info.compress_type = method
        archive.writestr(info, data)
PY
  # Methods Python writes (12 bzip2, 14 LZMA); zstd (93) and xz (95) entries made with the zstd
  # and xz tools, stored and then given their method, CRC-32 and size; methods we do not read
  # (1 shrunk, 6 imploded) made by patching the method of stored entries; beside a deflated and
  # a stored entry.
  make methods-python.zip "$kinds" python3 - "$peers/methods-python.zip" <<'PY'
import shutil, struct, subprocess, sys, zipfile, zlib
path = sys.argv[1]
data = b"".join(b"Line %d of an entry in another method.\n" % i for i in range(200))
patched = {"methods/method-1.bin": (1, None), "methods/method-6.bin": (6, None)}
for tool, method in (("zstd", 93), ("xz", 95)):
    if shutil.which(tool):
        packed = subprocess.run([tool, "-c", "-q"], input=data, capture_output=True, check=True).stdout
        patched["methods/%s.txt" % tool] = (method, packed)
with zipfile.ZipFile(path, "w") as archive:
    archive.writestr("methods/deflated.txt", data, zipfile.ZIP_DEFLATED)
    archive.writestr("methods/bzip2.txt", data, zipfile.ZIP_BZIP2)
    archive.writestr("methods/lzma.txt", data, zipfile.ZIP_LZMA)
    for name, (method, packed) in patched.items():
        archive.writestr(name, packed if packed is not None else data, zipfile.ZIP_STORED)
    archive.writestr("methods/stored.txt", data, zipfile.ZIP_STORED)
with zipfile.ZipFile(path) as archive:
    infos, start = archive.infolist(), archive.start_dir
with open(path, "r+b") as out:
    position = start
    for info in infos:
        out.seek(position)
        record = out.read(46)
        lengths = struct.unpack("<HHH", record[28:34])
        if info.filename in patched:
            method, packed = patched[info.filename]
            for at in (position + 10, info.header_offset + 8):
                out.seek(at)
                out.write(struct.pack("<H", method))
            if packed is not None:  # the CRC-32 and size of what the stream holds
                for at in (position + 16, info.header_offset + 14):
                    out.seek(at)
                    out.write(struct.pack("<I", zlib.crc32(data)))
                for at in (position + 24, info.header_offset + 22):
                    out.seek(at)
                    out.write(struct.pack("<I", len(data)))
        position += 46 + sum(lengths)
PY
fi

if have 7zz; then
  # One entry per method 7-Zip writes (12 bzip2, 14 LZMA, 98 PPMd, which we do not read, and 9
  # deflate64), and a deflated one.
  mkdir -p "$kinds/methods/methods"
  for name in bzip2 lzma ppmd deflate64 deflated; do text "$name" >"$kinds/methods/methods/$name.txt"; done
  make methods-7zip.zip "$kinds/methods" sh -c '
    for pair in BZip2:bzip2 LZMA:lzma PPMd:ppmd Deflate64:deflate64 Deflate:deflated; do
      7zz a -tzip "-mm=${pair%%:*}" "$1" "methods/${pair#*:}.txt" || exit 1
    done' sh "$peers/methods-7zip.zip"
  # Deflate64 with long repeats: lengths past 258 (length code 285 with 16 extra bits) and
  # distances past 32 KiB (distance codes 30 and 31).
  mkdir -p "$kinds/repeats"
  python3 -c '
import random, sys
random.seed(64)
block = bytes(random.getrandbits(8) for _ in range(50000))
sys.stdout.buffer.write(block + block + bytes(70000) + block[:20000] + b"tail")' >"$kinds/repeats/repeats.bin"
  make deflate64-7zip.zip "$kinds/repeats" 7zz a -tzip -mm=Deflate64 -mx9 "$peers/deflate64-7zip.zip" repeats.bin
  # Times to 100 ns in the NTFS extra field.
  mkdir -p "$kinds/times"
  echo "a file with an exact time" >"$kinds/times/exact.txt"
  TZ=UTC touch -d "2011-02-03 04:05:06.1234567" "$kinds/times/exact.txt"
  make times-7zip.zip "$kinds/times" 7zz a -tzip "$peers/times-7zip.zip" exact.txt
  # WinZip's AES encryption (method 99 with the 0x9901 extra field), over deflated entries (one
  # of them named bzip2.txt), and over bzip2.
  make aes-7zip.zip "$kinds/methods" 7zz a -tzip -psecret -mem=AES256 "$peers/aes-7zip.zip" methods/bzip2.txt methods/deflated.txt
  for bits in 128 192; do
    make "aes$bits-7zip.zip" "$kinds/methods" 7zz a -tzip -psecret "-mem=AES$bits" "$peers/aes$bits-7zip.zip" methods/deflated.txt
  done
  make aes-bzip2-7zip.zip "$kinds/methods" 7zz a -tzip -psecret -mem=AES128 -mm=BZip2 "$peers/aes-bzip2-7zip.zip" methods/bzip2.txt
fi
exit 0
