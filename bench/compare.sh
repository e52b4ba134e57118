#!/usr/bin/env bash
# Packs and unpacks each benchmark corpus with quillon and with the ZIP peers, timed with
# hyperfine, and prints one markdown table: medians, ratios to Info-ZIP from the same run,
# archive sizes and peak memory.
#
#   bench/compare.sh [--runs N] [--corpus DIR] [--quillon PATH] [--only web,small,...] [--pack-only]
#   bench/compare.sh --check-digests [--corpus DIR] [--quillon PATH]
#   bench/compare.sh --levels [--runs N] [--corpus DIR] [--quillon PATH] [--only web,small,...]
#   bench/compare.sh --unpack [--runs N] [--corpus DIR] [--quillon PATH] [--only web,small,...]
#   bench/compare.sh --repack [--runs N] [--corpus DIR] [--quillon PATH] [--only web,small,...]
#
# --pack-only times only quillon's, Info-ZIP's and the single-file compressors' packing rows (no
# other archivers, re-pack, unpack or other methods), so that a large corpus fits one short quiet run.
# quillon runs three times: on one thread (-j 1), at its default threads (the processors the
# process may use) and at its default restricted to two cores (taskset -c 0,1).
# The re-pack rows pack each corpus again over its archive after one file changed (touched):
# quillon reuses every other entry, Info-ZIP's zip -u copies them; both without
# SOURCE_DATE_EPOCH, which would give every entry one time (quillon then reuses only with
# --checksum).
# --check-digests packs every corpus with SOURCE_DATE_EPOCH set at -j 1, -j 2, -j 3 and the
# default and compares each archive's SHA-256 with bench/archive-digests.txt (the bytes quillon
# writes must not change, whatever the thread count); with --record it writes that file
# (from -j 1) instead. The corpora are built by bench/make-corpus.sh, whose
# mixed corpus comes from this machine's /usr, so the digests hold for one machine.
# --unpack times only the unpack rows of quillon and unzip, of an archive quillon packs once
# (for comparing two builds of the reader in a short quiet run).
# --repack times only quillon's fresh packs (-j 1 and the default threads) and the re-pack rows,
# and gives each re-pack's time as a fraction of the fresh pack's at the same threads.
# --levels packs every corpus with quillon at each level -0 to -9 on one thread, beside zip -1,
# -6 and -9 and libdeflate-gzip -1, -6 and -9 (each file of the corpus compressed on its own,
# as a ZIP entry is), and prints each one's median time and size.
# Otherwise every tool compresses at level 8; 7zz runs with its default threads. On a corpus of
# one file the single-file compressors pigz and libdeflate-gzip (scripts/install-deps.sh
# --bench) are timed on that file too (their gzip files have no ZIP headers; sizes compare all
# the same). The load of the machine
# is printed first: on a shared machine, measure when it is low. Time the native
# (Release) build: cmake --preset native && cmake --build --preset native.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
corpus="$root/build/bench-corpus"
quillon="$root/build/native/bin/quillon"
runs=5
only="web,small,mixed,random"
mode=compare
record=false
pack_only=false
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --quillon) quillon=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --check-digests) mode=digests; shift ;;
    --levels) mode=levels; shift ;;
    --unpack) mode=unpack; shift ;;
    --repack) mode=repack; shift ;;
    --record) record=true; shift ;;
    --pack-only) pack_only=true; shift ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 10 ;;
  esac
done
quillon=$(realpath "$quillon")
[ -x "$quillon" ] || { echo "compare.sh: no quillon at $quillon (build the native preset)" >&2; exit 1; }
bash "$here/make-corpus.sh" --folders "$corpus"
corpus=$(realpath "$corpus")
work=$(mktemp -d /tmp/quillon-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000  # 2023-11-14 22:13:20 UTC, for every entry
IFS=, read -r -a corpora <<< "$only"

if [ "$mode" = digests ]; then
  if $record; then
    for name in "${corpora[@]}"; do "$quillon" pack -q -j 1 "$corpus/$name" "$work/$name.zip"; done
    (cd "$work" && for name in "${corpora[@]}"; do sha256sum "$name.zip"; done) > "$here/archive-digests.txt"
    echo "compare.sh: recorded $here/archive-digests.txt"
    exit 0
  fi
  for threads in 1 2 3 default; do
    option=(); [ "$threads" = default ] || option=(-j "$threads")
    echo "compare.sh: threads $threads" >&2
    for name in "${corpora[@]}"; do
      rm -f "$work/$name.zip"
      "$quillon" pack -q "${option[@]}" "$corpus/$name" "$work/$name.zip"
    done
    (cd "$work" && grep -E " ($(IFS='|'; echo "${corpora[*]}"))\.zip\$" "$here/archive-digests.txt" | sha256sum -c -)
  done
  exit 0
fi

for tool in zip unzip bsdtar 7zz python3 /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done
if ! command -v hyperfine >/dev/null; then
  echo "compare.sh: hyperfine is missing (scripts/install-deps.sh --bench); timing with Python instead" >&2
fi

# A pack with Python's zipfile at level 8, entries in sorted walk order as the others.
cat > "$work/pyzip.py" <<'PY'
import os, sys, zipfile
folder, archive = sys.argv[1], sys.argv[2]
base = os.path.dirname(os.path.abspath(folder))
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=8) as z:
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        z.write(top, os.path.relpath(top, base))
        for name in sorted(files):
            path = os.path.join(top, name)
            z.write(path, os.path.relpath(path, base))
PY

echo "compare.sh: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
results="$work/results.tsv"
: > "$results"
# measure WORK TOOL SETUP COMMAND [ARCHIVE]: the median of hyperfine's runs of COMMAND, each
# after SETUP; then one more run under /usr/bin/time -v for the peak resident size.
measure() {
  local work_name=$1 tool=$2 setup=$3 command=$4 archive=${5:-}
  local median
  if command -v hyperfine >/dev/null; then
    hyperfine --style none --warmup 1 --runs "$runs" --prepare "$setup" --export-json "$work/run.json" \
      "$command" >/dev/null
    median=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/run.json")
  else
    # The same protocol: one warm-up, then each run after its setup, the median of the runs.
    median=$(python3 - "$runs" "$setup" "$command" <<'PY'
import statistics, subprocess, sys, time
runs, setup, command = int(sys.argv[1]), sys.argv[2], sys.argv[3]
times = []
for run in range(runs + 1):
    subprocess.run(setup, shell=True, check=True)
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    if run > 0:
        times.append(time.perf_counter() - start)
print(statistics.median(times))
PY
)
  fi
  bash -c "$setup"
  /usr/bin/time -v -o "$work/time.txt" bash -c "$command" >/dev/null
  local peak
  peak=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
  local size=""
  if [ -d "$archive" ]; then
    size=$(find "$archive" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
  elif [ -n "$archive" ]; then
    size=$(stat -c %s "$archive")
  fi
  printf '%s\t%s\t%s\t%s\t%s\n' "$work_name" "$tool" "$median" "$size" "$peak" >> "$results"
  echo "compare.sh: $work_name, $tool: median ${median}s" >&2
}

if [ "$mode" = levels ]; then
  command -v libdeflate-gzip >/dev/null ||
    { echo "compare.sh: libdeflate-gzip is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
  for name in "${corpora[@]}"; do
    src="$corpus/$name"
    a="$work/$name"
    for level in 0 1 2 3 4 5 6 7 8 9; do
      measure "$name" "quillon -$level" "rm -f $a.q.zip" "$quillon pack -q -j 1 -$level $src $a.q.zip" "$a.q.zip"
    done
    for level in 1 6 9; do
      measure "$name" "zip -$level" "rm -f $a.z.zip" "cd $corpus && zip -q -r -$level $a.z.zip $name" "$a.z.zip"
    done
    for level in 1 6 9; do
      measure "$name" "libdeflate-gzip -$level" "rm -rf $a.gz && cp -r $src $a.gz" \
        "find $a.gz -type f -print0 | xargs -0 libdeflate-gzip -f -$level" "$a.gz"
    done
    rm -rf "$a".*
  done
  python3 - "$results" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
reference = {corpus: (float(median), int(size)) for corpus, tool, median, size, _ in rows if tool == "quillon -8"}
print("| corpus | tool | median s | x quillon -8 time | bytes | x quillon -8 size |")
print("|---|---|---:|---:|---:|---:|")
for corpus, tool, median, size, _ in rows:
    time_ref, size_ref = reference[corpus]
    print(f"| {corpus} | {tool} | {float(median):.3f} | {float(median) / time_ref:.2f} | {int(size):,} | "
          f"{int(size) / size_ref:.4f} |")
PY
  exit 0
fi

# quillon at one thread, on two cores and at the default threads, and unzip, each unpacking the
# archive that quillon wrote. Uses name, out, a and quillon of the loop below; leaves work_name
# and fresh set for the rows that follow it.
unpack_rows() {
  work_name="unpack $name"
  fresh="rm -rf $out.x && mkdir $out.x"
  measure "$work_name" "quillon -j 1" "$fresh" "$quillon unpack -q -j 1 $a.quillon.zip -d $out.x"
  measure "$work_name" "quillon 2 cores" "$fresh" "taskset -c 0,1 $quillon unpack -q $a.quillon.zip -d $out.x"
  measure "$work_name" quillon "$fresh" "$quillon unpack -q $a.quillon.zip -d $out.x"
  measure "$work_name" "unzip" "$fresh" "unzip -q $a.quillon.zip -d $out.x"
}

# Packing again after one file changed, over the archive of the unchanged folder (packed once
# for each tool; cp -p keeps the archive's time, which reuse relies on). Uses name, src, a,
# corpus and quillon of the loop below.
repack_rows() {
  local work_name="repack $name"
  local changed again
  changed=$(cd "$src" && find . -type f -name '*.json' | sort | head -1)
  env -u SOURCE_DATE_EPOCH "$quillon" pack -q "$src" "$a.base.quillon.zip"
  (cd "$corpus" && env -u SOURCE_DATE_EPOCH zip -q -r -8 "$a.base.zip.zip" "$name")
  again="cp -p $a.base.quillon.zip $a.quillon.zip && touch $src/$changed"
  measure "$work_name" "quillon -j 1" "$again" "env -u SOURCE_DATE_EPOCH $quillon pack -q -j 1 $src $a.quillon.zip" "$a.quillon.zip"
  measure "$work_name" quillon "$again" "env -u SOURCE_DATE_EPOCH $quillon pack -q $src $a.quillon.zip" "$a.quillon.zip"
  measure "$work_name" "quillon --no-reuse" "$again" \
    "env -u SOURCE_DATE_EPOCH $quillon pack -q --no-reuse $src $a.quillon.zip" "$a.quillon.zip"
  measure "$work_name" "zip -r -u -8" "cp -p $a.base.zip.zip $a.zip.zip && touch $src/$changed" \
    "cd $corpus && env -u SOURCE_DATE_EPOCH zip -q -r -u -8 $a.zip.zip $name" "$a.zip.zip"
}

for name in "${corpora[@]}"; do
  src="$corpus/$name"
  out="$work/$name"
  a="$work/$name"
  if [ "$mode" = unpack ]; then
    "$quillon" pack -q "$src" "$a.quillon.zip"
    unpack_rows
    rm -rf "$out".* "$a".*.zip
    continue
  fi
  work_name="pack $name"
  if [ "$mode" = repack ]; then
    measure "$work_name" "quillon -j 1" "rm -f $a.quillon.zip" "$quillon pack -q -j 1 $src $a.quillon.zip" "$a.quillon.zip"
    measure "$work_name" quillon "rm -f $a.quillon.zip" "$quillon pack -q $src $a.quillon.zip" "$a.quillon.zip"
    repack_rows
    rm -rf "$a".*.zip
    continue
  fi
  measure "$work_name" "quillon -j 1" "rm -f $a.quillon.zip" "$quillon pack -q -j 1 $src $a.quillon.zip" "$a.quillon.zip"
  measure "$work_name" "quillon 2 cores" "rm -f $a.quillon.zip" \
    "taskset -c 0,1 $quillon pack -q $src $a.quillon.zip" "$a.quillon.zip"
  measure "$work_name" quillon "rm -f $a.quillon.zip" "$quillon pack -q $src $a.quillon.zip" "$a.quillon.zip"
  measure "$work_name" "zip -r -8" "rm -f $a.zip.zip" "cd $corpus && zip -q -r -8 $a.zip.zip $name" "$a.zip.zip"
  if ! $pack_only; then
    measure "$work_name" "bsdtar" "rm -f $a.bsdtar.zip" \
      "bsdtar --format zip --options zip:compression-level=8 -cf $a.bsdtar.zip -C $corpus $name" "$a.bsdtar.zip"
    measure "$work_name" "python zipfile" "rm -f $a.python.zip" "python3 $work/pyzip.py $src $a.python.zip" "$a.python.zip"
    measure "$work_name" "7zz" "rm -f $a.7zz.zip" "cd $corpus && 7zz a -bso0 -bsp0 -tzip -mx=8 $a.7zz.zip $name" "$a.7zz.zip"
    measure "$work_name" "cp -r" "rm -rf $out.copy" "cp -r $src $out.copy"
  fi
  # A corpus of one large file (mixed.dat, random.dat): the single-file compressors on that
  # file at level 8, pigz on all processors and on two cores.
  single="$src/$name.dat"
  if [ -f "$single" ] && command -v pigz >/dev/null && command -v libdeflate-gzip >/dev/null; then
    measure "$work_name" "pigz -8" "rm -f $a.gz" "pigz -8 -c $single > $a.gz" "$a.gz"
    measure "$work_name" "pigz -8 2 cores" "rm -f $a.gz" "taskset -c 0,1 pigz -8 -c $single > $a.gz" "$a.gz"
    measure "$work_name" "libdeflate -8" "rm -f $a.gz" "libdeflate-gzip -8 -c $single > $a.gz" "$a.gz"
  fi
  if $pack_only; then
    rm -rf "$out".* "$a".*.zip "$a".gz
    continue
  fi

  repack_rows

  # Every tool unpacks the archive that quillon wrote.
  unpack_rows
  measure "$work_name" "bsdtar" "$fresh" "bsdtar -xf $a.quillon.zip -C $out.x"
  measure "$work_name" "python zipfile" "$fresh" "python3 -m zipfile -e $a.quillon.zip $out.x"
  measure "$work_name" "7zz" "$fresh" "7zz x -bso0 -bsp0 -y -o$out.x $a.quillon.zip"
  measure "$work_name" "cp -r" "$fresh" "cp -r $src $out.x/"
  rm -rf "$out".* "$a".*.zip "$a".gz
done

# Methods other writers use: the first corpus as 7-Zip writes it in Deflate64 and in bzip2,
# unpacked by quillon and by 7zz (Info-ZIP's unzip is not the reference here: builds differ in
# what they read).
name=${corpora[0]}
methods=(Deflate64 BZip2)
{ [ "$mode" = unpack ] || [ "$mode" = repack ] || $pack_only; } && methods=()
for method in "${methods[@]}"; do
  a="$work/$name.$method.zip"
  out="$work/$name.$method"
  (cd "$corpus" && 7zz a -bso0 -bsp0 -tzip "-mm=$method" "$a" "$name")
  work_name="unpack $name ($method by 7zz)"
  fresh="rm -rf $out.x && mkdir $out.x"
  measure "$work_name" "quillon -j 1" "$fresh" "$quillon unpack -q -j 1 $a -d $out.x" "$a"
  measure "$work_name" quillon "$fresh" "$quillon unpack -q $a -d $out.x" "$a"
  measure "$work_name" "7zz" "$fresh" "7zz x -bso0 -bsp0 -y -o$out.x $a" "$a"
  rm -rf "$out".* "$a"
done

python3 - "$results" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
reference = {}
for work, tool, median, size, peak in rows:
    if tool in ("zip -r -8", "zip -r -u -8", "unzip"):
        reference[work] = (float(median), int(size) if size else None)
print("| work | tool | median s | x Info-ZIP | archive bytes | x zip -8 size | peak MiB |")
print("|---|---|---:|---:|---:|---:|---:|")
for work, tool, median, size, peak in rows:
    time_ref, size_ref = reference.get(work, (None, None))
    ratio = f"{float(median) / time_ref:.2f}" if time_ref else ""
    size_text = f"{int(size):,}" if size else ""
    size_ratio = f"{int(size) / size_ref:.4f}" if size and size_ref else ""
    print(f"| {work} | {tool} | {float(median):.3f} | {ratio} | {size_text} | {size_ratio} | {int(peak) / 1024:.1f} |")
medians = {(work, tool): float(median) for work, tool, median, _, _ in rows}
for (work, tool), median in medians.items():
    fresh = medians.get(("pack" + work[len("repack"):], tool))
    if work.startswith("repack ") and fresh:
        print(f"{work}, {tool}: {median / fresh:.3f} x the fresh pack")
PY
