#!/usr/bin/env bash
# The whole run, warm, on downloads named as users have them, against the floor
# (bench_sort_floor) and, when given, another build of tune-shelver. Each download is made
# by `bench_tag_read gen DIR COUNT mp3 0 named` (names of 53 bytes, no picture). Runs are
# interleaved and pinned to CORES; prints per program the fastest and median time per file
# and their ratios to the floor's fastest and median. The picture benchmark without a
# picture, warm only.
# Usage: bench/named_run.sh [RUNS [COUNTS [BASELINE_BINARY [CORES]]]]
#   e.g. bench/named_run.sh 9 "2000 20000" /tmp/old/tune-shelver 2-4
set -euo pipefail
cd "$(dirname "$0")/.."
exec bench/picture_run.sh "${1:-9}" "${2:-"2000 20000 100000"}" mp3 0 "${3:-}" "${4:-2-4}" no
