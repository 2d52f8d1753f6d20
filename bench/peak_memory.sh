#!/usr/bin/env bash
# Peak memory of the whole run, with and without a journal, this tree's build against
# another build's, on a download made beforehand (e.g. `bench_tag_read gen DIR/dl 100000 mp3
# 0 named`). Runs are interleaved; prints each run's maximum resident set in KiB.
# Usage: bench/peak_memory.sh GEN_DIR BASELINE_BINARY [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
gen=$1
old=$2
runs=${3:-3}
new=${NEW_BINARY:-build/release/tune-shelver}
work=$(mktemp -d /var/tmp/shelver-peak.XXXXXX)
trap 'rm -rf "$work"' EXIT

export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
export LIBRARY_FILETEMPLATE_FILE='{{printf "%02d" .Track}} {{.Title}}'
export LIBRARY_NOTAGS_ROOT="$work/untagged"

peak_kib() {  # BINARY JOURNAL(yes|no)
  rm -rf "$work/run" && cp -al "$gen" "$work/run"
  local journal=()
  [ "$2" = yes ] && journal=(LIBRARY_JOURNAL="$work/run/journal")
  { env LIBRARY_ROOT="$work/run/lib" "${journal[@]}" /usr/bin/time -v "$1" "$work/run/dl" \
      2>&1 >/dev/null; } | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

printf '%-10s %-8s %s\n' build journal peak-KiB
for ((i = 0; i < runs; i++)); do
  for j in no yes; do
    printf '%-10s %-8s %s\n' baseline "$j" "$(peak_kib "$old" "$j")"
    printf '%-10s %-8s %s\n' this "$j" "$(peak_kib "$new" "$j")"
  done
done
