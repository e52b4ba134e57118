#!/usr/bin/env bash
# The main job, end to end on a fresh Debian machine: installs what is missing, builds natively,
# packs examples/site with the built quillon, lists and tests the archive, and unpacks it into a
# temporary folder. Prints each step; exits non-zero when any step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

step() { printf '\n=== %s\n' "$*"; }
run() { printf '$ %s\n' "$*"; "$@"; }

step "1. Install what is missing"
run bash scripts/install-deps.sh

step "2. Build natively (preset: native)"
run cmake --preset native >/dev/null
run cmake --build --preset native --target quillon_cli
quillon="$root/build/native/bin/quillon"
run "$quillon" --version

work="$(mktemp -d "${TMPDIR:-/tmp}/quillon-demo.XXXXXX")"
trap 'rm -rf "$work"' EXIT

step "3. Pack examples/site"
archive="$work/site.zip"
# examples/site is a project folder (it holds project.json): --project packs it only if so, as
# the library's ZipDirectory does. Without --project quillon packs any folder.
run "$quillon" pack --project examples/site "$archive"

step "4. List the archive"
run "$quillon" list "$archive"

step "5. Test every entry's CRC-32"
run "$quillon" test -q "$archive"

step "6. Unpack into a temporary folder"
destination="$work/unpacked"
printf '$ %s\n' "$quillon unpack $archive -d $destination"
top_level="$("$quillon" unpack "$archive" -d "$destination")"
echo "top-level name (printed by unpack): $top_level"
run diff -r examples/site "$destination/$top_level"
echo "the unpacked files are identical to examples/site"

step "Done: the archive was at $archive (removed on exit)"
