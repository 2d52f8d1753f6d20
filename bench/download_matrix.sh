# What the download benchmarks share, sourced with their arguments: the downloads to
# generate (COUNTS FORMATS PICTURES RUNS), whether the page cache may be dropped, and the
# fastest and median of a series.
counts=${1:-"2000 20000"}
formats=${2:-"mp3 flac m4a opus"}
pictures=${3:-"0 102400 5242880"}
runs=${4:-10}

cold=yes
sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches || cold=no
[ "$cold" = yes ] || echo "(cannot drop the page cache here: no cold figures)"
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# fastest and median of the numbers on standard input
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f %.2f\n", v[1], m }'; }
