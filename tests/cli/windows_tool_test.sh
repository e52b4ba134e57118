#!/bin/sh
# quillon.exe under Wine as a user would run it: pack examples/site, check the archive with
# Info-ZIP's unzip, list, test and unpack it (whole and one folder), cat entries byte for byte,
# the exit codes of a missing archive, a member that matches nothing and bad usage, and entries
# in Deflate64, bzip2, LZMA and AES as 7-Zip writes them.
#   windows_tool_test.sh QUILLON_EXE SOURCE_DIR
set -u
exe=$1
source_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-wine.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }
quillon() { wine "$exe" "$@"; }

quillon pack -q "Z:$source_dir/examples/site" "Z:$work/site.zip" || fail "pack exited $?"
if command -v unzip >/dev/null; then
  unzip -tq "$work/site.zip" || fail "unzip -t rejects the archive"
fi
quillon list "Z:$work/site.zip" | grep -q "site/css/main.css" || fail "list does not show site/css/main.css"
quillon test -q "Z:$work/site.zip" || fail "test exited $?"
top=$(quillon unpack -q "Z:$work/site.zip" -d "Z:$work/out" | tr -d '\r')
[ "$top" = "site" ] || fail "unpack printed '$top', not 'site'"
diff -r "$source_dir/examples/site" "$work/out/site" >/dev/null || fail "the unpacked tree differs from examples/site"

# cat writes the bytes as they are: no line feed becomes carriage return and line feed.
printf 'one\ntwo\r\nthree\n\032\000end' > "$work/binary.bin"
python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.write(sys.argv[2], "site/binary.bin")' "$work/bytes.zip" "$work/binary.bin" 2>/dev/null &&
  { quillon cat "Z:$work/bytes.zip" site/binary.bin > "$work/cat.out" || fail "cat exited $?"; } &&
  { cmp -s "$work/cat.out" "$work/binary.bin" || fail "cat changed the bytes"; }
quillon cat "Z:$work/site.zip" site/index.html > "$work/index.out" || fail "cat of site/index.html exited $?"
cmp -s "$work/index.out" "$source_dir/examples/site/index.html" || fail "cat of site/index.html changed its bytes"
quillon list -v "Z:$work/site.zip" | grep -q "Quillon reads it  yes" || fail "list -v does not show every field"
quillon unpack -q "Z:$work/site.zip" site/css -d "Z:$work/part" >/dev/null || fail "unpack of site/css exited $?"
[ -f "$work/part/site/css/main.css" ] && [ ! -e "$work/part/site/index.html" ] ||
  fail "unpack of site/css did not unpack site/css alone"
quillon unpack -q "Z:$work/site.zip" site/nothing -d "Z:$work/part" >/dev/null 2>&1
code=$?
[ "$code" -eq 11 ] || fail "a member that matches nothing exited $code, not 11"

quillon unpack "Z:$work/missing.zip" -d "Z:$work/none" 2>/dev/null
code=$?
[ "$code" -eq 9 ] || fail "a missing archive exited $code, not 9"
quillon frobnicate 2>/dev/null
code=$?
[ "$code" -eq 10 ] || fail "bad usage exited $code, not 10"

# A FIFO in a project is not packed and does not make packing wait, with or without a writer
# holding it open (a read of it would wait for that writer's data).
mkdir -p "$work/piped"
echo '{}' > "$work/piped/project.json"
mkfifo "$work/piped/pipe"
for writer in none open; do
  holder=
  if [ "$writer" = open ]; then
    sleep 120 <> "$work/piped/pipe" &
    holder=$!
  fi
  timeout 60 wine "$exe" pack -q "Z:$work/piped" "Z:$work/piped-$writer.zip" 2>"$work/piped.err"
  code=$?
  [ -n "$holder" ] && kill "$holder"
  [ "$code" -eq 1 ] || fail "packing a project with a FIFO (writer: $writer) exited $code, not 1"
  grep -q "pipe: not added" "$work/piped.err" || fail "packing did not name the FIFO it left out (writer: $writer)"
done

# A folder link that is already in the destination and leads out of it (as a POSIX process
# made it) is a reparse point to Windows: the entries below it are refused, the rest unpacked.
if command -v python3 >/dev/null; then
  mkdir -p "$work/linked/dest" "$work/linked/outside"
  ln -s ../outside "$work/linked/dest/out"
  python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("out/x.txt", "x")
    z.writestr("ok.txt", "ok")' "$work/linked/in.zip"
  wine "$exe" unpack -q "Z:$work/linked/in.zip" -d "Z:$work/linked/dest" >/dev/null 2>"$work/linked.err"
  code=$?
  [ "$code" -eq 1 ] || fail "unpacking below a folder link exited $code, not 1"
  grep -q "out/x.txt: .*link" "$work/linked.err" || fail "unpacking did not say that out/x.txt meets a link"
  [ -e "$work/linked/outside/x.txt" ] && fail "unpacking wrote through a folder link out of the destination"
  [ -f "$work/linked/dest/ok.txt" ] || fail "the entry beside the link was not unpacked"
fi

# Levels, storing, the contents at the root, -x and --json, as on POSIX; archives from Windows
# keep host NTFS (no Unix modes there).
mkdir -p "$work/doc/sub"
printf 'the quick brown fox jumps over the lazy dog\n%.0s' $(seq 200) > "$work/doc/notes.txt"
head -c 4000 /dev/urandom > "$work/doc/noise.bin"
echo 'application/epub+zip' > "$work/doc/mimetype"
echo one > "$work/doc/sub/one.txt"
for level in 0 1 9; do
  # A fixed time: the folder entry would otherwise take the time each pack writes it.
  SOURCE_DATE_EPOCH=1700000000 wine "$exe" pack -q "-$level" "Z:$work/doc" "Z:$work/doc$level.zip" ||
    fail "pack -$level exited $?"
  SOURCE_DATE_EPOCH=1700000000 wine "$exe" pack -q "-$level" -j 3 "Z:$work/doc" "Z:$work/doc$level-j3.zip" ||
    fail "pack -$level -j 3 exited $?"
  cmp -s "$work/doc$level.zip" "$work/doc$level-j3.zip" || fail "pack -$level differs at -j 3"
  unzip -tq "$work/doc$level.zip" >/dev/null || fail "unzip -t rejects what pack -$level wrote"
done
quillon pack -q --contents --first mimetype "Z:$work/doc" "Z:$work/doc.epub" || fail "pack --contents exited $?"
if command -v python3 >/dev/null; then
  python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = {i.filename: i for i in z.infolist()}
    first = z.infolist()[0]
    assert (first.filename, first.compress_type) == ("mimetype", 0), first
    assert "doc/" not in infos and "sub/one.txt" in infos, sorted(infos)
    assert infos["noise.bin"].compress_type == 0, "noise.bin was not stored"
    assert all(i.create_system == 0 or i.create_system == 11 for i in z.infolist()), "a host other than NTFS"
    assert z.testzip() is None' "$work/doc.epub" || fail "the --contents --first archive is not as it should be"
fi
quillon unpack -q -x "*.bin" "Z:$work/doc1.zip" -d "Z:$work/x-out" >/dev/null || fail "unpack -x exited $?"
[ -f "$work/x-out/doc/notes.txt" ] && [ ! -e "$work/x-out/doc/noise.bin" ] || fail "unpack -x did not leave noise.bin out"
quillon test --json "Z:$work/doc9.zip" | tr -d '\r' > "$work/test.json" || fail "test --json exited $?"
grep -q '"failed": 0' "$work/test.json" && grep -q '"name": "doc/sub/one.txt"' "$work/test.json" ||
  fail "test --json does not list every entry as sound"

# The methods other writers use, and WinZip AES: each unpacks to the bytes it packed.
if command -v 7zz >/dev/null; then
  mkdir -p "$work/methods/in"
  for i in $(seq 1 3000); do echo "line $i of a file in another method"; done > "$work/methods/in/text.txt"
  for method in Deflate64 BZip2 LZMA; do
    (cd "$work/methods/in" && 7zz a -bso0 -bsp0 -tzip "-mm=$method" "../$method.zip" text.txt) || continue
    quillon unpack -q "Z:$work/methods/$method.zip" -d "Z:$work/methods/$method" >/dev/null ||
      fail "unpack of a $method entry exited $?"
    cmp -s "$work/methods/$method/text.txt" "$work/methods/in/text.txt" || fail "the $method entry unpacked to other bytes"
  done
  (cd "$work/methods/in" && 7zz a -bso0 -bsp0 -tzip -psecret -mem=AES256 ../aes.zip text.txt) &&
    { printf 'secret\n' | quillon unpack -q --password-stdin "Z:$work/methods/aes.zip" -d "Z:$work/methods/aes" >/dev/null ||
        fail "unpack of an AES entry exited $?"; } &&
    { cmp -s "$work/methods/aes/text.txt" "$work/methods/in/text.txt" || fail "the AES entry unpacked to other bytes"; }
fi

[ "$status" -eq 0 ] && echo "quillon.exe packs, lists, tests and unpacks under Wine"
exit "$status"
