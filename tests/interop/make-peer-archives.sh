#!/bin/bash
# Makes the fixture folder and the archives the peer archivers write of it, for the tests that
# read peers' archives (the Windows tests cannot run the peers themselves).
#   make-peer-archives.sh OUTDIR
# OUTDIR/fixture/site is the folder packed; OUTDIR/peers/<feature>-<producer>.zip the archives.
# A peer that is missing, or fails, leaves its archive out; the test that needs it skips.
set -u
out=${1:?usage: make-peer-archives.sh OUTDIR}
export LC_ALL=C.UTF-8
fixture="$out/fixture"
peers="$out/peers"
rm -rf "$fixture" "$peers"
mkdir -p "$fixture/site/sub/deeper" "$peers" || exit 1

site="$fixture/site"
for i in $(seq 1 200); do echo "Line $i of a text file that compresses well."; done > "$site/hello.txt"
head -c 150000 /dev/urandom > "$site/data.bin"
: > "$site/empty.txt"
echo "nested" > "$site/sub/nested.txt"
printf 'leaf\r\nwith CRLF\r\n' > "$site/sub/deeper/leaf.txt"
echo "non-ASCII name" > "$site/café-日本.txt"
echo "old" > "$site/old.txt"
touch -d "2001-02-03 04:05:06" "$site/old.txt"

have() { command -v "$1" >/dev/null 2>&1; }
# make NAME COMMAND...: runs the command in the fixture folder; a failure removes the archive.
make() {
  local name=$1; shift
  if ! (cd "$fixture" && "$@") >/dev/null 2>&1; then
    echo "make-peer-archives: $name failed" >&2
    rm -f "$peers/$name"
  fi
}

if have zip; then
  make stored-zip.zip zip -q -r -0 "$peers/stored-zip.zip" site
  make deflated-zip.zip zip -q -r -9 "$peers/deflated-zip.zip" site
  make nofolders-zip.zip zip -q -r -D "$peers/nofolders-zip.zip" site
  make encrypted-zip.zip zip -q -r -P secret "$peers/encrypted-zip.zip" site
  make comment-zip.zip sh -c "echo 'An archive comment, with PK in it.' | zip -q -r -z '$peers/comment-zip.zip' site"
  if [ -f "$peers/deflated-zip.zip" ]; then
    head -c 5000 /dev/urandom > "$out/stub.bin"
    cat "$out/stub.bin" "$peers/deflated-zip.zip" > "$peers/stub-unadjusted-zip.zip"
    cp "$peers/stub-unadjusted-zip.zip" "$peers/stub-adjusted-zip.zip"
    make stub-adjusted-zip.zip zip -q -A "$peers/stub-adjusted-zip.zip"
    rm -f "$out/stub.bin"
  fi
  # ZIP64 records for every entry (-fz), also behind data in front of the archive.
  make zip64-zip.zip zip -q -r -fz "$peers/zip64-zip.zip" site
  if [ -f "$peers/zip64-zip.zip" ]; then
    head -c 3000 /dev/urandom | cat - "$peers/zip64-zip.zip" > "$peers/stub-zip64-zip.zip"
  fi
  # Data read from standard input: ZIP64 local headers with sizes 0xFFFFFFFF and a classic
  # central directory; one entry named "-".
  make stdin-zip.zip sh -c "zip -q '$peers/stdin-zip.zip' - < site/hello.txt"
  if [ -f "$peers/stdin-zip.zip" ]; then
    head -c 3000 /dev/urandom | cat - "$peers/stdin-zip.zip" > "$peers/stub-stdin-zip.zip"
  fi
fi

if have python3; then
  python_zip='
import os, sys, zipfile
method = zipfile.ZIP_STORED if sys.argv[1] == "stored" else zipfile.ZIP_DEFLATED
target = sys.stdout.buffer if sys.argv[2] == "-" else open(sys.argv[2], "wb")
with zipfile.ZipFile(target, "w", method) as archive:
    for root, folders, files in os.walk("site"):
        folders.sort()
        archive.write(root)
        for name in sorted(files):
            archive.write(os.path.join(root, name))
'
  make deflated-python.zip python3 -c "$python_zip" deflated "$peers/deflated-python.zip"
  make stored-python.zip python3 -c "$python_zip" stored "$peers/stored-python.zip"
  # Written to a pipe, which cannot seek: every entry gets a data descriptor.
  make stream-python.zip sh -c "python3 -c '$python_zip' deflated - | cat > '$peers/stream-python.zip'"
  python_zip64='
import os, shutil, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for root, folders, files in os.walk("site"):
        folders.sort()
        archive.write(root)
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, "rb") as source, archive.open(zipfile.ZipInfo.from_file(path), "w", force_zip64=True) as entry:
                shutil.copyfileobj(source, entry)
'
  make zip64-python.zip python3 -c "$python_zip64" "$peers/zip64-python.zip"
fi

if have bsdtar; then
  make bsdtar.zip bsdtar --format zip -cf "$peers/bsdtar.zip" site
  make zip64-bsdtar.zip bsdtar --format zip --options zip:zip64 -cf "$peers/zip64-bsdtar.zip" site
fi

if have 7zz; then
  make 7zip.zip 7zz a -tzip "$peers/7zip.zip" site
fi

# More entries than the classic end record can count: a folder and 70,000 small files, which
# every peer counts in a ZIP64 end record.
many="$out/many"
rm -rf "$many"
mkdir -p "$many/many"
if have python3; then
  make many-python.zip python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    archive.writestr("many/", b"")
    for i in range(70000):
        archive.writestr("many/f%05d" % i, str(i))
' "$peers/many-python.zip"
  (cd "$many/many" && python3 -c '
for i in range(70000):
    with open("f%05d" % i, "w") as f: f.write(str(i))
')
fi
if have zip; then make many-zip.zip sh -c "cd '$many' && zip -q -r -0 '$peers/many-zip.zip' many"; fi
if have 7zz; then make many-7zip.zip sh -c "cd '$many' && 7zz a -tzip -mx0 '$peers/many-7zip.zip' many"; fi
rm -rf "$many"
bash "$(dirname "$0")/make-kind-archives.sh" "$out"
exit 0
