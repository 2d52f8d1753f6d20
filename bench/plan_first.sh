#!/usr/bin/env bash
# The cost of planning: the real run and the preview of this tree against the real
# run (and, where it finishes in reasonable time, the preview) of a baseline commit,
# on generated downloads of COUNT ID3v2.3-tagged MP3 files. Runs are interleaved;
# prints the fastest and the median time per file of each, their ratios to the
# baseline's real run, and the peak memory of each (/usr/bin/time -v).
# Usage: bench/plan_first.sh [RUNS [BASELINE_COMMIT [COUNT...]]]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
baseline=${2:-ea8ac59}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(200 2000 20000 100000)

cmake --preset release >/dev/null
cmake --build --preset release --target tune-shelver tune-shelver-preview make-sample-download >/dev/null
new=build/release

# The baseline is built once from its own sources, outside the tree.
old_src=/tmp/shelver-baseline-$baseline
if [ ! -x "$old_src/build/release/tune-shelver" ]; then
  rm -rf "$old_src" && mkdir -p "$old_src"
  git archive "$baseline" | tar -x -C "$old_src"
  (cd "$old_src" && cmake --preset release -DSHELVER_TESTS=OFF -DSHELVER_BENCH=OFF >/dev/null &&
    cmake --build --preset release --target tune-shelver tune-shelver-preview >/dev/null)
fi
old=$old_src/build/release

work=$(mktemp -d /var/tmp/shelver-plan-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
export LIBRARY_FILETEMPLATE_FILE='{{printf "%02d" .Track}} {{.Title}}'
export LIBRARY_NOTAGS_ROOT="$work/untagged"

# Seconds taken by one program on a fresh hard-linked copy of the download.
time_one() {  # BINARY GEN
  rm -rf "$work/run" && cp -al "$2" "$work/run"
  cat "$work"/run/dl/* >/dev/null 2>&1 || true  # warm: every program reads from the page cache
  local t0 t1
  t0=$(date +%s.%N)
  LIBRARY_ROOT="$work/run/lib" "$1" "$work/run/dl" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

peak_kib() {  # BINARY GEN
  rm -rf "$work/run" && cp -al "$2" "$work/run"
  { LIBRARY_ROOT="$work/run/lib" /usr/bin/time -v "$1" "$work/run/dl" 2>&1 >/dev/null; } |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

# Fastest and median of the numbers on standard input.
stats() { sort -g | awk '{v[NR] = $1} END {print v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

printf '%s timed runs each, interleaved; per file, in microseconds; ratio = to the baseline real run\n' "$runs"
printf '%-8s %-22s %10s %10s %8s %8s %10s\n' files program fastest median ratio-f ratio-m peak-KiB
for count in "${counts[@]}"; do
  gen="$work/gen-$count"
  "$new/make-sample-download" bench "$gen/dl" "$count" 64 0
  programs=("baseline real:$old/tune-shelver" "plan-first real:$new/tune-shelver"
            "plan-first preview:$new/tune-shelver-preview")
  # The baseline preview is quadratic in the number of files: measured on small downloads only.
  [ "$count" -le 2000 ] && programs+=("baseline preview:$old/tune-shelver-preview")
  declare -A times=()
  for ((i = 0; i < runs; i++)); do
    for p in "${programs[@]}"; do
      times[${p%%:*}]+="$(time_one "${p#*:}" "$gen") "
    done
  done
  base=$(echo "${times[baseline real]}" | tr ' ' '\n' | grep . | stats)
  base_fast=$(echo "$base" | cut -d' ' -f1)
  base_med=$(echo "$base" | cut -d' ' -f2)
  for p in "${programs[@]}"; do
    name=${p%%:*}
    s=$(echo "${times[$name]}" | tr ' ' '\n' | grep . | stats)
    fast=$(echo "$s" | cut -d' ' -f1)
    med=$(echo "$s" | cut -d' ' -f2)
    printf '%-8s %-22s %10.2f %10.2f %8.2f %8.2f %10s\n' "$count" "$name" \
      "$(echo "$fast * 1000000 / $count" | bc -l)" "$(echo "$med * 1000000 / $count" | bc -l)" \
      "$(echo "$fast / $base_fast" | bc -l)" "$(echo "$med / $base_med" | bc -l)" \
      "$(peak_kib "${p#*:}" "$gen")"
  done
  unset times
  rm -rf "$gen"
done
