#!/usr/bin/env bash
# The tag reading phase side by side with its floor (list the directory; per file open,
# one 4 KiB read, close): the serial reader and the batch reader (up to 16 reads in
# flight), on generated downloads of COUNT files per format, without a picture and with
# a 100 KB and a 5 MB one. Prints, per program, the fastest and the median of RUNS
# interleaved runs (microseconds per file, and as a ratio to the floor's), warm and cold
# (the page cache dropped before every run, when this may write /proc/sys/vm/drop_caches),
# bytes and read calls per file (/proc/self/io), system calls per file (strace -c -f) and
# peak memory (/usr/bin/time -v).
# Usage: bench/tag_read.sh [COUNTS] [FORMATS] [PICTURES] [RUNS]
#   e.g. bench/tag_read.sh "2000 20000" "mp3 flac m4a opus" "0 102400 5242880" 10
# Pictures other than Ogg's are written as holes: the readers pass over their bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
counts=${1:-"2000 20000"}
formats=${2:-"mp3 flac m4a opus"}
pictures=${3:-"0 102400 5242880"}
runs=${4:-10}

cmake --preset release >/dev/null
cmake --build --preset release --target bench_tag_read >/dev/null
work=$(mktemp -d /var/tmp/shelver-tagbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A copy, so that a rebuild while this runs changes nothing.
bin="$work/bench_tag_read"
cp build/release/bench_tag_read "$bin"

cold=yes
sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches || cold=no
[ "$cold" = yes ] || echo "(cannot drop the page cache here: no cold figures)"
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# fastest and median of the numbers on standard input
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f %.2f\n", v[1], m }'; }
field() { sed -n "s|.* $1 \([0-9.]*\).*|\1|p"; }

printf '%-6s %6s %8s %-6s | %9s %9s %6s %6s | %9s %9s %6s %6s | %8s %6s %6s %8s\n' \
    format files picture reader "warm best" median ratio r.med "cold best" median ratio r.med \
    bytes reads calls "peak KiB"
for count in $counts; do
  for format in $formats; do
    for picture in $pictures; do
      dir="$work/$format-$count-$picture"
      mkdir -p "$dir"
      "$bin" gen "$dir" "$count" "$format" "$picture"
      declare -A warm=() coldt=()
      for p in floor serial batch; do "$bin" "$p" "$dir" >/dev/null; done  # into the cache
      for ((i = 0; i < runs; i++)); do
        for p in floor serial batch; do
          warm[$p]+="$("$bin" "$p" "$dir" | field us/file) "
        done
      done
      if [ "$cold" = yes ]; then
        for ((i = 0; i < runs; i++)); do
          for p in floor serial batch; do
            drop
            coldt[$p]+="$("$bin" "$p" "$dir" | field us/file) "
          done
        done
      fi
      read -r wf wfm <<<"$(tr ' ' '\n' <<<"${warm[floor]}" | grep . | stats)"
      cf=1 cfm=1
      [ "$cold" = yes ] && read -r cf cfm <<<"$(tr ' ' '\n' <<<"${coldt[floor]}" | grep . | stats)"
      for p in floor serial batch; do
        read -r wb wm <<<"$(tr ' ' '\n' <<<"${warm[$p]}" | grep . | stats)"
        cb=- cm=- cr=- crm=-
        if [ "$cold" = yes ]; then
          read -r cb cm <<<"$(tr ' ' '\n' <<<"${coldt[$p]}" | grep . | stats)"
          cr=$(echo "scale=2; $cb / $cf" | bc) crm=$(echo "scale=2; $cm / $cfm" | bc)
        fi
        line=$("$bin" "$p" "$dir")
        calls=$({ strace -f -c "$bin" "$p" "$dir" 2>&1 >/dev/null; } | awk '$NF == "total" { print $(NF-2) }')
        rss=$({ /usr/bin/time -v "$bin" "$p" "$dir" 2>&1 >/dev/null; } | sed -n 's/.*Maximum resident set size (kbytes): //p')
        printf '%-6s %6s %8s %-6s | %9s %9s %6s %6s | %9s %9s %6s %6s | %8s %6s %6s %8s\n' \
            "$format" "$count" "$picture" "$p" "$wb" "$wm" "$(echo "scale=2; $wb / $wf" | bc)" \
            "$(echo "scale=2; $wm / $wfm" | bc)" "$cb" "$cm" "$cr" "$crm" \
            "$(field bytes/file <<<"$line")" "$(field reads/file <<<"$line")" \
            "$(echo "scale=2; $calls / $count" | bc)" "$rss"
      done
      rm -rf "$dir"
    done
  done
done
