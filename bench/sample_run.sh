# Sourced by the benchmarks that sort a generated download: builds the release targets
# named, makes a work directory that goes at exit, and sets the templates and the holding
# folder every run uses. Sets bin and work.
bench_sample_run() {
  cmake --preset release >/dev/null
  cmake --build --preset release --target "$@" >/dev/null
  bin=build/release
  work=$(mktemp -d /var/tmp/shelver-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  export LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}} ({{.Year}})'
  export LIBRARY_FILETEMPLATE_FILE='{{printf "%02d" .Track}} {{.Title}}'
  export LIBRARY_NOTAGS_ROOT="$work/untagged"
}
