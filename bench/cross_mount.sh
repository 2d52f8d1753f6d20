#!/usr/bin/env bash
# Files a 1 GB tagged album (12 FLAC tracks named "NN - Benchmark Artist - A Title of Some
# Length.flac", about 50 bytes, a cover.jpg and a Scans/ folder) from the root file system
# into a library on another file system, side by side with `cp -a` followed by one `sync`
# and `rm -r` of the same album, in interleaved runs. The sync is `sync -f` of the copy's
# file system: a plain `sync` waits for every other file system's writes too, which other
# work on the machine makes. Two targets, both on the disk, so
# that every sync waits for it (a tmpfs has nothing to sync):
#   ext4  an ext4 file system in an image file on the root file system, on a loop device
#         with direct I/O (the image's pages are not cached twice);
#   bind  a bind mount of the root file system (one file system, but renames fail across
#         it, as between docker-compose volumes).
# With BEFORE=PATH (another tune-shelver binary) that one runs in the same series too; with
# CORES=LIST (taskset's list, say 11-13) every contender runs pinned to those processors.
# Prints, per target, the fastest and median time of each, their ratios to cp -a + sync +
# rm -r, and tune-shelver's peak memory.
# Usage (as root): bench/cross_mount.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
track_mb=${TRACK_MB:-85}

cmake --preset release >/dev/null
cmake --build --preset release --target tune-shelver bench_tag_read >/dev/null

work=$(mktemp -d /var/tmp/shelver-cross.XXXXXX)
mounts=()
loop=""
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  [ -z "$loop" ] || losetup -d "$loop" || true
  rm -rf "$work"
}
trap cleanup EXIT
# Copies, so that a rebuild while this runs changes nothing.
cp build/release/tune-shelver "$work/tune-shelver"
contenders=(tool)
if [ -n "${BEFORE:-}" ]; then
  cp "$BEFORE" "$work/tune-shelver-before"
  contenders+=(before)
fi
contenders+=(cp)

df -h /var/tmp | tail -1 | awk '{print "cross_mount: free on the root file system: " $4}'
mkdir -p "$work/targets/ext4" "$work/targets/bind" "$work/bind-backing"
truncate -s 3G "$work/ext4.img"
mkfs.ext4 -q -F "$work/ext4.img"
loop=$(losetup --find --show --direct-io=on "$work/ext4.img")
mount "$loop" "$work/targets/ext4" && mounts+=("$work/targets/ext4")
mount --bind "$work/bind-backing" "$work/targets/bind" && mounts+=("$work/targets/bind")

# Real bytes, not holes: one block of random data, appended to every track and scan.
head -c $((track_mb << 20)) /dev/urandom >"$work/random"
name="Benchmark Artist - Benchmark Album 0001"
album="$work/pristine/$name"
mkdir -p "$work/pristine"
build/release/bench_tag_read album "$album" 12 flac 0 1 >/dev/null
for f in "$album"/*.flac; do cat "$work/random" >>"$f"; done
mkdir -p "$album/Scans"
for i in 1 2 3; do head -c $((4 << 20)) "$work/random" >"$album/Scans/scan-$i.png"; done
du -sh "$work/pristine" | awk '{print "cross_mount: album of " $1 ", 12 tracks, a cover and Scans/"}'
ls "$album" | head -2 | sed 's/^/cross_mount: named like /'

export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
export LIBRARY_FILETEMPLATE_FILE='{{printf "%02d" .Track}} {{.Title}}'

pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")

fresh() {  # a download to move, warm in the page cache, and nothing left to write back
  rm -rf "$work/dl" && cp -a "$work/pristine" "$work/dl"
  sync
}

stats() {  # prints "fastest median" of the numbers on standard input
  sort -g | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f\n", v[1], m}'
}

run_tool() {  # BINARY DEST
  LIBRARY_ROOT="$2/lib" LIBRARY_NOTAGS_ROOT="$2/untagged" \
    /usr/bin/time -v -o "$work/time.txt" "${pin[@]}" "$1" "$work/dl/$name" 2>/dev/null
}

for target in ext4 bind; do
  dest="$work/targets/$target"
  for c in "${contenders[@]}"; do : >"$work/$c.times"; done
  peak=0
  for ((i = 0; i < runs; i++)); do
    for c in "${contenders[@]}"; do
      fresh
      t0=$(date +%s.%N)
      case $c in
        tool) run_tool "$work/tune-shelver" "$dest" ;;
        before) run_tool "$work/tune-shelver-before" "$dest" ;;
        cp) "${pin[@]}" cp -a "$work/dl/$name" "$dest/copy" && "${pin[@]}" sync -f "$dest/copy" &&
          "${pin[@]}" rm -r "$work/dl/$name" ;;
      esac
      t1=$(date +%s.%N)
      echo "$t1 - $t0" | bc >>"$work/$c.times"
      if [ "$c" = tool ]; then
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
        [ "$rss" -gt "$peak" ] && peak=$rss
      fi
      [ ! -e "$work/dl/$name" ] || { echo "cross_mount: $c left the download behind" >&2; exit 1; }
      rm -rf "$dest/lib" "$dest/untagged" "$dest/copy"
      sync
    done
  done
  read -r cp_fast cp_median < <(stats <"$work/cp.times")
  printf "cross_mount: to %-4s cp -a + sync + rm -r fastest %.3f s, median %.3f s (%d runs each, interleaved)\n" \
    "$target" "$cp_fast" "$cp_median" "$runs"
  for c in "${contenders[@]}"; do
    [ "$c" = cp ] && continue
    read -r fast median < <(stats <"$work/$c.times")
    label=tune-shelver
    [ "$c" = before ] && label="before ($BEFORE)"
    printf "cross_mount: to %-4s %s fastest %.3f s, median %.3f s | ratio fastest %.2fx, median %.2fx\n" \
      "$target" "$label" "$fast" "$median" \
      "$(echo "$fast / $cp_fast" | bc -l)" "$(echo "$median / $cp_median" | bc -l)"
  done
  printf "cross_mount: to %-4s tune-shelver peak memory %.1f MiB\n" "$target" "$(echo "$peak / 1024" | bc -l)"
done
