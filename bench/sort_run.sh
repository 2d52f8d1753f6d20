#!/usr/bin/env bash
# The whole run side by side with the floor (bench_sort_floor: list; per file open, one
# 4 KiB read, close, mkdir, rename), on generated one-album downloads of COUNT files per
# format, without a picture and with a 100 KB and a 5 MB one. Prints, per program, the
# fastest and the median of RUNS interleaved runs (microseconds per file, and as a ratio to
# the floor's), warm and cold (the page cache dropped before every run, when this may write
# /proc/sys/vm/drop_caches), system calls per file (strace -c -f) and peak memory
# (/usr/bin/time -v). Downloads of more than 10,000 files get LARGE_RUNS runs.
# Usage: bench/sort_run.sh [COUNTS] [FORMATS] [PICTURES] [RUNS] [LARGE_RUNS]
#   e.g. bench/sort_run.sh "2000 20000" "mp3 flac m4a opus" "0 102400 5242880" 10 3
# Pictures other than Ogg's are holes; an Ogg file's Base64 picture takes its full size
# on disk, so Ogg with a 5 MB picture is left out above 2,000 files.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/download_matrix.sh
large_runs=${5:-3}

cmake --preset release >/dev/null
cmake --build --preset release --target tune-shelver bench_tag_read bench_sort_floor >/dev/null
work=$(mktemp -d /var/tmp/shelver-runbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Copies, so that a rebuild while this runs changes nothing.
for p in tune-shelver bench_tag_read bench_sort_floor; do cp "build/release/$p" "$work/$p"; done

export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
export LIBRARY_FILETEMPLATE_FILE='{{.Title}}'
export LIBRARY_NOTAGS_ROOT="$work/run/untagged"
export LIBRARY_ROOT="$work/run/lib"


# A fresh download (hard links to the generated one) for every run.
fresh() { rm -rf "$work/run" && mkdir "$work/run" && cp -al "$work/gen/dl" "$work/run/dl"; }
# One run of PROGRAM; prints its wall time in microseconds per file.
timed() {
  local t0 t1
  t0=$(date +%s%N)
  if [ "$1" = floor ]; then
    "$work/bench_sort_floor" "$work/run/dl" "$LIBRARY_ROOT" >/dev/null
  else
    "$work/tune-shelver" "$work/run/dl" 2>/dev/null
  fi
  t1=$(date +%s%N)
  echo "scale=3; ($t1 - $t0) / 1000 / $count" | bc
}
run() { [ "$1" = floor ] && echo "$work/bench_sort_floor $work/run/dl $LIBRARY_ROOT" || echo "$work/tune-shelver $work/run/dl"; }

printf '%-6s %6s %8s %-12s | %9s %9s %6s %6s | %9s %9s %6s %6s | %6s %8s\n' \
    format files picture program "warm best" median ratio r.med "cold best" median ratio r.med \
    calls "peak KiB"
for count in $counts; do
  n=$runs
  [ "$count" -gt 10000 ] && n=$large_runs
  for format in $formats; do
    for picture in $pictures; do
      if [ "$format" = opus ] && [ "$picture" -gt 1000000 ] && [ "$count" -gt 2000 ]; then continue; fi
      rm -rf "$work/gen" && mkdir -p "$work/gen/dl"
      "$work/bench_tag_read" gen "$work/gen/dl" "$count" "$format" "$picture"
      declare -A warm=() coldt=()
      for ((i = 0; i < n; i++)); do
        for p in floor tune-shelver; do fresh; warm[$p]+="$(timed $p) "; done
      done
      if [ "$cold" = yes ]; then
        for ((i = 0; i < n; i++)); do
          for p in floor tune-shelver; do fresh; drop; coldt[$p]+="$(timed $p) "; done
        done
      fi
      read -r wf wfm <<<"$(tr ' ' '\n' <<<"${warm[floor]}" | grep . | stats)"
      cf=1 cfm=1
      [ "$cold" = yes ] && read -r cf cfm <<<"$(tr ' ' '\n' <<<"${coldt[floor]}" | grep . | stats)"
      for p in floor tune-shelver; do
        read -r wb wm <<<"$(tr ' ' '\n' <<<"${warm[$p]}" | grep . | stats)"
        cb=- cm=- cr=- crm=-
        if [ "$cold" = yes ]; then
          read -r cb cm <<<"$(tr ' ' '\n' <<<"${coldt[$p]}" | grep . | stats)"
          cr=$(echo "scale=2; $cb / $cf" | bc) crm=$(echo "scale=2; $cm / $cfm" | bc)
        fi
        fresh
        calls=$({ strace -f -c $(run $p) 2>&1 >/dev/null; } | awk '$NF == "total" { print $(NF-2) }')
        fresh
        rss=$({ /usr/bin/time -v $(run $p) 2>&1 >/dev/null; } | sed -n 's/.*Maximum resident set size (kbytes): //p')
        printf '%-6s %6s %8s %-12s | %9s %9s %6s %6s | %9s %9s %6s %6s | %6s %8s\n' \
            "$format" "$count" "$picture" "$p" "$wb" "$wm" "$(echo "scale=2; $wb / $wf" | bc)" \
            "$(echo "scale=2; $wm / $wfm" | bc)" "$cb" "$cm" "$cr" "$crm" \
            "$(echo "scale=2; $calls / $count" | bc)" "$rss"
      done
    done
  done
done
