#!/bin/sh
# The programs on the embedding API (docs/embedding.md) as Windows programs: built with MinGW against the
# installed Windows tree (cmake --install of this build), run under Wine beside quillon_c.dll
# alone, on examples/site.
#   api_examples_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER
set -u
build_dir=$1
source_dir=$2
cc=$3
cxx=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

cmake --install "$build_dir" --prefix "$work/win" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }
import_library=$(ls "$work"/win/lib*/libquillon_c.dll.a | head -n 1)
mkdir "$work/bin"
cp "$work/win/bin/quillon_c.dll" "$work/bin/"

for example in c cpp; do
  if [ "$example" = c ]; then compiler=$cc; standard=-std=c99; else compiler=$cxx; standard=-std=c++20; fi
  program="$work/bin/pack_and_read_$example.exe"
  "$compiler" "$standard" -Wall -Wextra -Werror -static -I "$work/win/include" \
    "$source_dir/examples/api/pack_and_read.$example" "$import_library" -o "$program" ||
    { fail "pack_and_read.$example does not build"; continue; }
  output=$(wine "$program" "Z:$source_dir/examples/site" "Z:$work/$example.zip" "Z:$work/$example-out" 2>/dev/null |
           tr -d '\r')
  echo "$output" | grep -q "^unpacked site: done$" || fail "pack_and_read.$example printed: $output"
  echo "$output" | grep -q "site/css/main.css$" || fail "pack_and_read.$example lists no site/css/main.css"
  diff -r "$source_dir/examples/site" "$work/$example-out/site" >/dev/null ||
    fail "pack_and_read.$example unpacked another tree"
done
exit $status
