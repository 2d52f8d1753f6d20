#!/usr/bin/env bash
# What the run's record costs: sorts a generated download of COUNT tagged MP3 files
# without a record, and with --json and LIBRARY_JOURNAL, interleaved, and prints the
# fastest and the median time of each and their ratios (record / plain).
# Usage: bench/record_overhead.sh [COUNT] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-2000}
runs=${2:-9}

source bench/sample_run.sh
bench_sample_run tune-shelver make-sample-download
"$bin/make-sample-download" bench "$work/gen/dl" "$count" 1024 0

now() { date +%s%N; }
run() {  # plain|record -> nanoseconds
  rm -rf "$work/run" && cp -al "$work/gen" "$work/run"
  cat "$work"/run/dl/* >/dev/null 2>&1 || true
  local t0 t1
  if [ "$1" = plain ]; then
    t0=$(now); LIBRARY_ROOT="$work/run/lib" "$bin/tune-shelver" "$work/run/dl" 2>/dev/null; t1=$(now)
  else
    t0=$(now)
    LIBRARY_ROOT="$work/run/lib" LIBRARY_JOURNAL="$work/journal" \
      "$bin/tune-shelver" --json "$work/run/dl" 2>/dev/null >"$work/stdout"
    t1=$(now)
  fi
  echo $((t1 - t0))
}

plain=() record=()
for ((i = 0; i < runs; i++)); do
  plain+=("$(run plain)")
  record+=("$(run record)")
done
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[1], a[int((NR + 1) / 2)]}'; }
read -r pf pm < <(stats "${plain[@]}")
read -r rf rm_ < <(stats "${record[@]}")
echo "$count files, $runs runs each, interleaved; record line of $(head -c -1 "$work/stdout" | wc -c) bytes"
printf 'plain:            fastest %8.1f ms   median %8.1f ms\n' "$(bc -l <<<"$pf / 1000000")" "$(bc -l <<<"$pm / 1000000")"
printf 'journal + --json: fastest %8.1f ms   median %8.1f ms\n' "$(bc -l <<<"$rf / 1000000")" "$(bc -l <<<"$rm_ / 1000000")"
printf 'ratio:            fastest %8.3f      median %8.3f\n' "$(bc -l <<<"$rf / $pf")" "$(bc -l <<<"$rm_ / $pm")"
