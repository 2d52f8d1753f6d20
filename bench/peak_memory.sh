#!/usr/bin/env bash
# Peak memory of the whole run, with and without a journal, the download given as an absolute
# and as a relative path, and of a run that finishes a killed one, this tree's build against
# another build's, on a download made beforehand (e.g. `bench_tag_read gen DIR/dl 100000 mp3
# 0 named`). Runs are interleaved; prints each run's maximum resident set in KiB.
# Usage: bench/peak_memory.sh GEN_DIR BASELINE_BINARY [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
gen=$(realpath "$1")
old=$(realpath "$2")
runs=${3:-3}
new=$(realpath "${NEW_BINARY:-build/release/tune-shelver}")
work=$(mktemp -d /var/tmp/shelver-peak.XXXXXX)
trap 'rm -rf "$work"' EXIT

export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
export LIBRARY_FILETEMPLATE_FILE='{{printf "%02d" .Track}} {{.Title}}'
export LIBRARY_NOTAGS_ROOT="$work/untagged"

maxrss() { awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'; }

peak_kib() {  # BINARY JOURNAL(yes|no) PATH(absolute|relative)
  rm -rf "$work/run" && cp -al "$gen" "$work/run"
  local journal=() download="$work/run/dl"
  [ "$2" = yes ] && journal=(LIBRARY_JOURNAL="$work/run/journal")
  [ "$3" = relative ] && download=dl
  { cd "$work/run" && env LIBRARY_ROOT="$work/run/lib" "${journal[@]}" /usr/bin/time -v "$1" \
      "$download" 2>&1 >/dev/null; } | maxrss
}

# The run killed once its plan is kept in the download and some files are filed, then run again.
resumed_kib() {  # BINARY
  rm -rf "$work/run" && cp -al "$gen" "$work/run"
  export LIBRARY_ROOT="$work/run/lib"
  "$1" "$work/run/dl" >/dev/null 2>&1 &
  local pid=$!
  while [ ! -e "$work/run/dl/.tune-shelver-plan" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
  while [ "$(find "$work/run/lib" -type f 2>/dev/null | head -100 | wc -l)" -lt 100 ] &&
    kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  { /usr/bin/time -v "$1" "$work/run/dl" 2>&1 >/dev/null; } | maxrss
}

printf '%-10s %-8s %-9s %s\n' build journal path peak-KiB
for ((i = 0; i < runs; i++)); do
  for j in no yes; do
    for p in absolute relative; do
      printf '%-10s %-8s %-9s %s\n' baseline "$j" "$p" "$(peak_kib "$old" "$j" "$p")"
      printf '%-10s %-8s %-9s %s\n' this "$j" "$p" "$(peak_kib "$new" "$j" "$p")"
    done
  done
  printf '%-10s %-8s %-9s %s\n' baseline resumed absolute "$(resumed_kib "$old")"
  printf '%-10s %-8s %-9s %s\n' this resumed absolute "$(resumed_kib "$new")"
done
