#!/bin/sh
# Checks that a Windows binary imports from no DLL but the ones a stock Windows has.
#   check-imports.sh OBJDUMP BINARY DLL...
objdump=$1
binary=$2
shift 2
imports=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "no import table in $binary"; exit 1; }
echo "$imports"
status=0
for name in $imports; do
  allowed=no
  for dll in "$@"; do
    [ "$(echo "$name" | tr '[:upper:]' '[:lower:]')" = "$(echo "$dll" | tr '[:upper:]' '[:lower:]')" ] && allowed=yes
  done
  [ $allowed = yes ] || { echo "unexpected import: $name"; status=1; }
done
exit $status
