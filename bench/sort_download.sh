#!/usr/bin/env bash
# Sorts a generated download of COUNT ID3v2.3-tagged MP3 files into a library on
# the same file system, side by side with the floor program (bench_sort_floor),
# and prints the time per file, the ratio, peak memory and read calls per file.
# Usage: bench/sort_download.sh [COUNT] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-2000}
runs=${2:-5}

source bench/sample_run.sh
bench_sample_run tune-shelver make-sample-download bench_sort_floor

now() { date +%s.%N; }

measure() {  # PICTURE_KB
  local picture=$1 gen="$work/gen-$1"
  "$bin/make-sample-download" bench "$gen/dl" "$count" 1024 "$picture"
  local floor_total=0 tool_total=0 i t0 t1
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/run" && cp -al "$gen" "$work/run"
    cat "$work"/run/dl/* >/dev/null 2>&1 || true  # warm: both read from the page cache
    t0=$(now); "$bin/bench_sort_floor" "$work/run/dl" "$work/run/lib"; t1=$(now)
    floor_total=$(echo "$floor_total + $t1 - $t0" | bc -l)
    rm -rf "$work/run" && cp -al "$gen" "$work/run"
    cat "$work"/run/dl/* >/dev/null 2>&1 || true
    t0=$(now); LIBRARY_ROOT="$work/run/lib" "$bin/tune-shelver" "$work/run/dl" 2>/dev/null; t1=$(now)
    tool_total=$(echo "$tool_total + $t1 - $t0" | bc -l)
  done
  local floor_us tool_us
  floor_us=$(echo "$floor_total * 1000000 / ($runs * $count)" | bc -l)
  tool_us=$(echo "$tool_total * 1000000 / ($runs * $count)" | bc -l)

  rm -rf "$work/run" && cp -al "$gen" "$work/run"
  local rss
  rss=$( { LIBRARY_ROOT="$work/run/lib" /usr/bin/time -v "$bin/tune-shelver" "$work/run/dl" 2>&1 >/dev/null; } |
        awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  local reads="n/a"
  if command -v strace >/dev/null; then
    rm -rf "$work/run" && cp -al "$gen" "$work/run"
    local calls
    calls=$( { LIBRARY_ROOT="$work/run/lib" strace -f -c -e trace=read,pread64 "$bin/tune-shelver" "$work/run/dl" 2>&1 >/dev/null; } |
            awk '$NF == "read" || $NF == "pread64" {n += $4} END {print n + 0}')
    reads=$(echo "scale=2; $calls / $count" | bc -l)
  fi
  printf '%-22s floor %7.1f us/file   tune-shelver %7.1f us/file   ratio %4.2f   peak RSS %s KiB   reads/file %s\n' \
    "picture ${picture} KB:" "$floor_us" "$tool_us" "$(echo "$tool_us / $floor_us" | bc -l)" "$rss" "$reads"
}

echo "$count files, 1 MB of audio each (a hole), $runs timed runs, library on the same file system"
measure 0
measure 100
