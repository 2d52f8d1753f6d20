#!/usr/bin/env bash
# The whole run on downloads whose files carry an embedded picture, named as users have them,
# warm and cold, against the floor (bench_sort_floor) and, when given, another build of
# tune-shelver. Each download is made by `bench_tag_read gen DIR COUNT FORMAT PICTURE named`
# (names of 53 bytes for mp3). Runs are interleaved and pinned to CORES; cold runs drop the
# page cache before every run (root only) and come after all warm ones, in one block. Prints
# per program the fastest and median time per file and their ratios to the floor's.
# Usage: bench/picture_run.sh [RUNS [COUNTS [FORMATS [PICTURE [BASELINE_BINARY [CORES [COLD]]]]]]]
#   e.g. bench/picture_run.sh 9 "2000 20000" "mp3 flac m4a opus" 102400 /tmp/old/tune-shelver 2-4 yes
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
counts=${2:-"2000 20000"}
formats=${3:-"mp3 flac m4a opus"}
picture=${4:-102400}
baseline=${5:-}
cores=${6:-2-4}
cold=${7:-yes}
[ -w /proc/sys/vm/drop_caches ] || cold=no

cmake --preset release >/dev/null
cmake --build --preset release --target tune-shelver bench_tag_read bench_sort_floor >/dev/null
work=$(mktemp -d /var/tmp/shelver-pictures.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Copies, so that a rebuild while this runs changes nothing.
for p in tune-shelver bench_tag_read bench_sort_floor; do cp "build/release/$p" "$work/$p"; done
[ -n "$baseline" ] && cp "$baseline" "$work/baseline"

export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
export LIBRARY_FILETEMPLATE_FILE='{{.Title}}'
export LIBRARY_NOTAGS_ROOT="$work/run/untagged"
export LIBRARY_ROOT="$work/run/lib"

fresh() { rm -rf "$work/run" && mkdir "$work/run" && cp -al "$work/gen/dl" "$work/run/dl"; }
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
timed() {  # PROGRAM; prints microseconds per file
  local t0 t1
  t0=$(date +%s%N)
  case $1 in
    floor) taskset -c "$cores" "$work/bench_sort_floor" "$work/run/dl" "$LIBRARY_ROOT" >/dev/null ;;
    *) taskset -c "$cores" "$work/$1" "$work/run/dl" 2>/dev/null ;;
  esac
  t1=$(date +%s%N)
  echo "scale=3; ($t1 - $t0) / 1000 / $count" | bc
}
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f %.2f\n", v[1], m }'; }

programs=(floor tune-shelver)
[ -n "$baseline" ] && programs+=(baseline)
echo "nproc $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg); pinned to cores $cores; $runs runs; picture $picture bytes"
printf '%7s %-6s %-5s %-12s %9s %9s %7s %7s\n' files format cache program "best µs" "median" ratio r.med
for count in $counts; do
  for format in $formats; do
    rm -rf "$work/gen" && mkdir -p "$work/gen/dl"
    "$work/bench_tag_read" gen "$work/gen/dl" "$count" "$format" "$picture" named
    find "$work/gen/dl" -type f -exec cat {} + >/dev/null
    modes=(warm)
    [ "$cold" = yes ] && modes+=(cold)
    for mode in "${modes[@]}"; do
      declare -A t=()
      for ((i = 0; i < runs; i++)); do
        for p in "${programs[@]}"; do
          fresh
          [ "$mode" = cold ] && drop
          t[$p]+="$(timed "$p") "
        done
      done
      read -r ff fm <<<"$(tr ' ' '\n' <<<"${t[floor]}" | grep . | stats)"
      for p in "${programs[@]}"; do
        read -r b m <<<"$(tr ' ' '\n' <<<"${t[$p]}" | grep . | stats)"
        printf '%7s %-6s %-5s %-12s %9s %9s %7s %7s\n' "$count" "$format" "$mode" "$p" "$b" "$m" \
            "$(echo "scale=3; $b / $ff" | bc)" "$(echo "scale=3; $m / $fm" | bc)"
      done
      unset t
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
