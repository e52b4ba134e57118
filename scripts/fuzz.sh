#!/usr/bin/env bash
# Builds the fuzz preset, makes the seed corpora and runs every fuzz target (or the ones named)
# for SECONDS each, one after another. New inputs stay in build/fuzz/corpus/<target>/, crashes
# in build/fuzz/crashes/. Exits non-zero when any target crashes or breaks a property.
#
# scripts/fuzz.sh SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds="$1"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(unzip_any entry_names deflate_round_trip deflate_spread)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
build="$PWD/build/fuzz"
bash tests/fuzz/make-seeds.sh "$build/bin/make_seed_archives" "$build/seeds"
mkdir -p "$build/crashes"

# Inputs up to 70000 bytes reach past the compressor's first 65536-byte read and its window.
declare -A extra=([deflate_round_trip]="-max_len=70000")

# unzip_any unpacks every input into a temporary folder: keep them in memory where the system can.
if [ -z "${FUZZ_TMPDIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then FUZZ_TMPDIR=/dev/shm; else FUZZ_TMPDIR="${TMPDIR:-/tmp}"; fi
fi

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  log="$build/$target.log"
  mkdir -p "$corpus"
  echo "=== fuzz $target: ${seconds}s"
  if (cd "$build" && TMPDIR="$FUZZ_TMPDIR" \
        "$build/bin/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$target-" ${extra[$target]:-} "$corpus" "$build/seeds/$target") \
        >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
    echo "=== fuzz $target: passed, $runs executions, $rate per second, $(ls "$corpus" | wc -l) inputs in the corpus"
  else
    echo "=== fuzz $target: FAILED (log: $log)"
    grep -E "^property failed|ERROR: |SUMMARY: |Test unit written" "$log" || tail -n 20 "$log"
    status=1
  fi
done
exit "$status"
