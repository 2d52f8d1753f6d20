#!/usr/bin/env bash
# Downloads as users have them, spawn to exit, side by side in interleaved runs:
#   album    one album per process (12 FLAC tracks named "NN - Benchmark Artist - A Title of
#            Some Length.flac", about 50 bytes, a 60 KB cover.jpg and a Scans/ folder), as a
#            daemon runs the tool after each download: tune-shelver (the release build and,
#            when built, the static one) against `mv DIR DEST` and the floor
#            (bench_sort_floor), warm (a finished download is in the page cache, and so are
#            the programs a daemon runs again and again);
#   short    the same album with 9-byte names (00001.flac), as the older benchmarks name
#            their files: an extra row only, since short names make the floor look slow;
#   backlog  ALBUMS albums of 12 tracks, mp3/FLAC/m4a/Opus in turn, in one call, against
#            the floor over the same albums and ALBUMS separate calls;
#   crossing one album of 12 tracks of 4 MiB of real bytes from the disk to a tmpfs,
#            against `cp -a` + `sync` + `rm -r` and `mv` (skipped, with the reason, where
#            a tmpfs cannot be mounted).
# Prints the fastest and the median of each (milliseconds) and their ratios to the first
# row of the group. Pins itself to CPUS (default 2-4) so that the contenders share cores.
# Usage: bench/album_run.sh [RUNS] [ALBUMS] [BACKLOG_RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
albums=${2:-500}
backlog_runs=${3:-5}
cores=$(nproc)
taskset -cp "${CPUS:-2-4}" $$ >/dev/null

cmake --preset release >/dev/null
cmake --build --preset release --target tune-shelver bench_tag_read bench_sort_floor \
  bench_spawn_time >/dev/null
work=$(mktemp -d /var/tmp/shelver-album.XXXXXX)
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || umount -l "$mounted" || true
  rm -rf "$work"
}
trap cleanup EXIT
# Copies, so that a rebuild while this runs changes nothing.
for p in tune-shelver bench_tag_read bench_sort_floor bench_spawn_time; do
  cp "build/release/$p" "$work/$p"
done
static=no
if [ -x build/static/tune-shelver ]; then cp build/static/tune-shelver "$work/tune-shelver-static" && static=yes; fi

stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f\n", v[1], m }'; }
now_us() { echo $(($(date +%s%N) / 1000)); }

export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
export LIBRARY_FILETEMPLATE_FILE='{{printf "%02d" .Track}} {{.Title}}'
export LIBRARY_ROOT="$work/run/lib"
export LIBRARY_NOTAGS_ROOT="$work/run/untagged"
name="Benchmark Artist - Benchmark Album 0001"

# gen/album: real names; gen/short: the same files with 9-byte names.
mkdir -p "$work/gen/album" "$work/gen/short"
"$work/bench_tag_read" album "$work/gen/album/$name" 12 flac 0 1
mkdir -p "$work/gen/album/$name/Scans"
for i in 1 2 3; do head -c 200000 /dev/urandom >"$work/gen/album/$name/Scans/scan-$i.jpg"; done
cp -a "$work/gen/album/$name" "$work/gen/short/$name"
(cd "$work/gen/short/$name" && for f in [0-9][0-9]\ -*.flac; do mv "$f" "000${f:0:2}.flac"; done)

fresh() { rm -rf "$work/run" && mkdir -p "$work/run/dest" && cp -al "$work/gen/$1" "$work/run/dl"; }
# One spawn to exit of CONTENDER on the album in run/dl; prints microseconds.
spawn_album() {
  local dl="$work/run/dl/$name"
  case "$1" in
    mv) "$work/bench_spawn_time" mv "$dl" "$work/run/dest/" ;;
    floor) "$work/bench_spawn_time" "$work/bench_sort_floor" "$dl" "$LIBRARY_ROOT" ;;
    tool) "$work/bench_spawn_time" "$work/tune-shelver" "$dl" ;;
    static) "$work/bench_spawn_time" "$work/tune-shelver-static" "$dl" ;;
  esac
}
# Prints the rows of a group: NAME fastest median ratio-fastest ratio-median, ratios to the
# first contender's; the times are read from $work/times.CONTENDER (microseconds).
report() {
  local group=$1 first="" f0 m0 f m
  shift
  for c in "$@"; do
    read -r f m <<<"$(stats <"$work/times.$c")"
    [ -n "$first" ] || { first=$c; f0=$f; m0=$m; }
    printf '%-28s %-10s fastest %9.3f ms  median %9.3f ms  ratio to %s: %5.2f fastest, %5.2f median\n' \
      "$group" "$c" "$(echo "$f / 1000" | bc -l)" "$(echo "$m / 1000" | bc -l)" "$first" \
      "$(echo "$f / $f0" | bc -l)" "$(echo "$m / $m0" | bc -l)"
  done
}

contenders=(mv floor tool)
[ "$static" = yes ] && contenders+=(static)
echo "machine: $cores cores, pinned to ${CPUS:-2-4}; $(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 }')"
for gen in album short; do
  for c in "${contenders[@]}"; do : >"$work/times.$c"; done
  for ((i = 0; i < runs; i++)); do
    for c in "${contenders[@]}"; do
      fresh "$gen"
      spawn_album "$c" >>"$work/times.$c"
    done
  done
  report "$gen, warm" "${contenders[@]}"
done

# The backlog: every album a folder of its own, named and tagged with its number.
formats=(mp3 flac m4a opus)
mkdir -p "$work/gen/backlog"
for ((a = 1; a <= albums; a++)); do
  dir=$(printf '%s/gen/backlog/Benchmark Artist - Benchmark Album %04d' "$work" "$a")
  "$work/bench_tag_read" album "$dir" 12 "${formats[a % 4]}" 0 "$a"
done
for c in floor tool calls; do : >"$work/times.$c"; done
for ((i = 0; i < backlog_runs; i++)); do
  for c in floor tool calls; do
    fresh backlog
    dirs=("$work/run/dl"/*)
    case "$c" in
      floor) "$work/bench_spawn_time" "$work/bench_sort_floor" "${dirs[@]}" "$LIBRARY_ROOT" >>"$work/times.$c" ;;
      tool) "$work/bench_spawn_time" "$work/tune-shelver" "${dirs[@]}" >>"$work/times.$c" ;;
      calls)
        t0=$(now_us)
        for d in "${dirs[@]}"; do "$work/tune-shelver" "$d" 2>/dev/null; done
        echo $(($(now_us) - t0)) >>"$work/times.$c"
        ;;
    esac
  done
done
report "backlog of $albums, warm" floor tool calls

# The crossing album: real bytes, so that the copy has something to carry.
mkdir -p "$work/tmpfs"
if ! mount -t tmpfs -o size=1g tmpfs "$work/tmpfs" 2>"$work/mount.err"; then
  echo "crossing: skipped, cannot mount a tmpfs: $(cat "$work/mount.err")"
  exit 0
fi
mounted="$work/tmpfs"
mkdir -p "$work/gen/crossing"
"$work/bench_tag_read" album "$work/gen/crossing/$name" 12 flac 0 1
head -c $((4 << 20)) /dev/urandom >"$work/random"
for f in "$work/gen/crossing/$name"/*.flac; do cat "$work/random" >>"$f"; done
export LIBRARY_ROOT="$work/tmpfs/lib"
for c in cp mv tool; do : >"$work/times.$c"; done
for ((i = 0; i < runs; i++)); do
  for c in cp mv tool; do
    # Real copies, not links: the source is removed by each contender.
    rm -rf "$work/run" "$work/tmpfs"/* && mkdir -p "$work/run/dl" && cp -a "$work/gen/crossing/$name" "$work/run/dl/"
    sync
    dl="$work/run/dl/$name"
    case "$c" in
      cp)
        t0=$(now_us)
        cp -a "$dl" "$work/tmpfs/copy" && sync && rm -r "$dl"
        echo $(($(now_us) - t0)) >>"$work/times.$c"
        ;;
      mv) "$work/bench_spawn_time" mv "$dl" "$work/tmpfs/" >>"$work/times.$c" ;;
      tool) "$work/bench_spawn_time" "$work/tune-shelver" "$dl" >>"$work/times.$c" ;;
    esac
  done
done
report "crossing to a tmpfs, warm" cp mv tool
