#!/bin/sh
# Peak memory of reading a 1 KiB file whose frame size field claims 256 MiB, next
# to a plain small file, measured with /usr/bin/time -v; then the benchmarks.
# Usage: bench/tags_id3.sh [build-dir]   (default build/release)
set -eu
build=${1:-build/release}
bench="$build/bench_tags_id3"
[ -x "$bench" ] || { echo "build $bench first (cmake --build --preset release)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write-huge-frame "$work/huge.mp3"
printf 'ID3\003\000\000\000\000\000\014TIT2\000\000\000\002\000\000\000x' > "$work/plain.mp3"
head -c 1000 /dev/zero >> "$work/plain.mp3"

for f in plain huge; do
    /usr/bin/time -v "$bench" --read-one "$work/$f.mp3" 2> "$work/$f.time"
    echo "  peak resident set: $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$f.time") KiB"
done
if command -v heaptrack >/dev/null 2>&1; then
    for f in plain huge; do
        heaptrack -o "$work/$f.heaptrack" "$bench" --read-one "$work/$f.mp3" > /dev/null 2>&1 || true
        echo "  $f: $(heaptrack_print "$work/$f".heaptrack.* 2>/dev/null | grep -E '^peak heap memory consumption')"
    done
fi
"$bench" --benchmark_counters_tabular=true
