#!/usr/bin/env bash
# A backlog of COUNT downloads (default 500), each a one-track album with a .DS_Store beside
# it, filed by one call. The hidden file was there from the start, so no run waits for a
# second look. Prints the wall time in all and per download, and how many runs looked again.
# Usage: bench/hidden_backlog.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-500}

cmake --preset release >/dev/null
cmake --build --preset release --target tune-shelver >/dev/null
work=$(mktemp -d /var/tmp/shelver-hidden.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp build/release/tune-shelver "$work/tune-shelver"

# An MP3 of one ID3v2.3 tag and a few silent frames, one album per download.
python3 - "$work/dl" "$count" <<'PY'
import os, struct, sys
root, count = sys.argv[1], int(sys.argv[2])
def frame(fid, text):
    body = b"\x00" + text.encode("latin-1")
    return fid.encode() + struct.pack(">I", len(body)) + b"\x00\x00" + body
def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
silence = (b"\xff\xfb\x90\x64" + b"\x00" * 413) * 8
for i in range(count):
    d = os.path.join(root, "%04d" % i)
    os.makedirs(d)
    frames = b"".join([frame("TIT2", "Song"), frame("TALB", "Album %d" % i),
                       frame("TPE1", "Artist"), frame("TPE2", "Artist"), frame("TRCK", "1")])
    with open(os.path.join(d, "01.mp3"), "wb") as f:
        f.write(b"ID3\x03\x00\x00" + syncsafe(len(frames)) + frames + silence)
    with open(os.path.join(d, ".DS_Store"), "wb") as f:
        f.write(b"\x00\x00\x00\x01Bud1")
PY

export LIBRARY_ROOT="$work/lib" LIBRARY_NOTAGS_ROOT="$work/untagged"
export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}}' LIBRARY_FILETEMPLATE_FILE='{{.Title}}'
cd "$work"
t0=$(date +%s%N)
status=0
./tune-shelver --json dl/* >records 2>log || status=$?
t1=$(date +%s%N)
filed=$(grep -c '"outcome":"filed"' records || true)
looked=$(grep -c '"lookedAgain":true' records || true)
echo "downloads: $count  filed: $filed  looked again: $looked  exit status: $status"
echo "wall time: $(echo "scale=3; ($t1 - $t0) / 1000000000" | bc) s in all," \
     "$(echo "scale=2; ($t1 - $t0) / 1000000 / $count" | bc) ms per download"
