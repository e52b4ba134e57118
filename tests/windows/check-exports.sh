#!/bin/sh
# Checks that a DLL exports the members of Quillon::Zip and nothing else.
#   check-exports.sh OBJDUMP DLL
objdump=$1
dll=$2
names=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
[ -n "$names" ] || { echo "no export table in $dll"; exit 1; }
echo "$names"
status=0
for name in $names; do
  case $name in
    _ZN7Quillon3Zip9UnzipFileE*|_ZN7Quillon3Zip12ZipDirectoryE*) ;;
    *) echo "unexpected export: $name"; status=1 ;;
  esac
done
echo "$names" | grep -q '^_ZN7Quillon3Zip9UnzipFileE' || { echo "UnzipFile is not exported"; status=1; }
echo "$names" | grep -q '^_ZN7Quillon3Zip12ZipDirectoryE' || { echo "ZipDirectory is not exported"; status=1; }
exit $status
