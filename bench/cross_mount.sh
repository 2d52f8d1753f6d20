#!/usr/bin/env bash
# Files a 1 GB tagged album (12 tracks, a cover, a log and a Scans/ folder) from the
# root file system into a library on another mount, side by side with `cp -a` followed
# by `sync` and `rm -r` of the same album, in interleaved runs. Two targets: a tmpfs,
# and a bind mount of the root file system (one disk, but renames fail across it, as
# between docker-compose volumes). Prints, per target, the fastest and median time of
# each, their ratios, and tune-shelver's peak memory.
# Usage (as root): bench/cross_mount.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
track_mb=${TRACK_MB:-85}

cmake --preset release >/dev/null
cmake --build --preset release --target tune-shelver make-sample-download >/dev/null
bin=$PWD/build/release

work=$(mktemp -d /var/tmp/shelver-cross.XXXXXX)
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

df -h /var/tmp | tail -1 | awk '{print "cross_mount: free on the root file system: " $4}'
mkdir -p "$work/targets/tmpfs" "$work/targets/bind" "$work/bind-backing"
mount -t tmpfs -o size=3g tmpfs "$work/targets/tmpfs" && mounts+=("$work/targets/tmpfs")
mount --bind "$work/bind-backing" "$work/targets/bind" && mounts+=("$work/targets/bind")

# Real bytes, not holes: one block of random data, appended to every track and scan.
head -c $((track_mb << 20)) /dev/urandom >"$work/random"
album="$work/pristine/Large Ensemble - Long Sessions"
"$bin/make-sample-download" large "$album" 0 12 bench >/dev/null
for f in "$album"/*.flac; do cat "$work/random" >>"$f"; done
mkdir -p "$album/Scans/Booklet"
for i in 1 2 3 4; do head -c $((4 << 20)) "$work/random" >"$album/Scans/scan-$i.png"; done
for i in 1 2; do head -c $((2 << 20)) "$work/random" >"$album/Scans/Booklet/page-$i.jpg"; done
du -sh "$work/pristine" | awk '{print "cross_mount: album of " $1 ", 12 tracks and Scans/"}'

export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
export LIBRARY_FILETEMPLATE_FILE='{{printf "%02d" .Track}} {{.Title}}'

fresh() {  # a download to move, warm in the page cache for both contenders
  rm -rf "$work/dl" && cp -a "$work/pristine" "$work/dl"
  sync
}

stats() {  # prints "fastest median" of the numbers on standard input
  sort -g | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f\n", v[1], m}'
}

for target in tmpfs bind; do
  dest="$work/targets/$target"
  : >"$work/tool.times"
  : >"$work/cp.times"
  peak=0
  for ((i = 0; i < runs; i++)); do
    fresh
    rm -rf "$dest/lib"
    t0=$(date +%s.%N)
    LIBRARY_ROOT="$dest/lib" LIBRARY_NOTAGS_ROOT="$dest/untagged" \
      /usr/bin/time -v -o "$work/time.txt" "$bin/tune-shelver" \
      "$work/dl/Large Ensemble - Long Sessions" 2>/dev/null
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc >>"$work/tool.times"
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    [ "$rss" -gt "$peak" ] && peak=$rss
    rm -rf "$dest/lib"

    fresh
    t0=$(date +%s.%N)
    cp -a "$work/dl/Large Ensemble - Long Sessions" "$dest/copy" && sync &&
      rm -r "$work/dl/Large Ensemble - Long Sessions"
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc >>"$work/cp.times"
    rm -rf "$dest/copy"
  done
  read -r tool_fast tool_median < <(stats <"$work/tool.times")
  read -r cp_fast cp_median < <(stats <"$work/cp.times")
  printf "cross_mount: to a %-5s  tune-shelver fastest %.3f s, median %.3f s | cp -a + sync + rm -r fastest %.3f s, median %.3f s | ratio fastest %.2fx, median %.2fx | peak memory %.1f MiB (%d runs each, interleaved)\n" \
    "$target" "$tool_fast" "$tool_median" "$cp_fast" "$cp_median" \
    "$(echo "$tool_fast / $cp_fast" | bc -l)" "$(echo "$tool_median / $cp_median" | bc -l)" \
    "$(echo "$peak / 1024" | bc -l)" "$runs"
done
