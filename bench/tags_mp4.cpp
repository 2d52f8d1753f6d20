// Tag reading speed on MP4 files: files per second and bytes fetched per file.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/sys.h"
#include "fixtures/files.h"
#include "fixtures/mp4_builder.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace {

using namespace shelver;
using namespace shelver::testing::mp4;

std::vector<Item> albumItems(size_t coverBytes) {
    std::vector<Item> items = itemsFor({.title = "A Song With A Longer Title",
                                        .artist = "The Band",
                                        .album = "The Record",
                                        .albumArtist = "The Band",
                                        .composer = "Writer",
                                        .genre = "Shelf Jazz",
                                        .date = "2004-05-06T07:00:00Z",
                                        .track = 3,
                                        .trackCount = 12,
                                        .disc = 1,
                                        .discCount = 1});
    if (coverBytes > 0) {
        items.push_back({std::string(kCover), kJpeg, "\xFF\xD8" + std::string(coverBytes, 'j')});
    }
    return items;
}

void report(benchmark::State& state, uint64_t bytes) {
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_read/file"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// Parsing alone, from memory.
void BM_Mp4FromMemory(benchmark::State& state) {
    const std::string bytes = buildM4a(M4aOptions{
        .items = albumItems(static_cast<size_t>(state.range(0))), .mediaDataSize = 4096});
    uint64_t fetched = 0;
    for (auto _ : state) {
        auto stream = metadata::ByteStream::overMemory(std::as_bytes(std::span(bytes)));
        auto tags = metadata::readTrackTags(stream);
        benchmark::DoNotOptimize(tags);
        fetched += stream.bytesRead();
    }
    report(state, fetched);
}
// Argument: the size of the embedded cover picture, which the reader reads whole.
BENCHMARK(BM_Mp4FromMemory)->Arg(0)->Arg(100'000);

// Open, read and close a file, as the album scan does. Arguments: the media data size
// (moov follows it, so the walk must seek over it) and the cover size.
void BM_Mp4File(benchmark::State& state) {
    testing::TempDir dir;
    const std::string path = dir / "track.m4a";
    const auto mediaData = static_cast<uint64_t>(state.range(0));
    writeM4a(path, {.items = albumItems(static_cast<size_t>(state.range(1))),
                    .mediaDataSize = mediaData,
                    .moov = MoovPlace::kAfterMediaData});
    uint64_t fetched = 0;
    for (auto _ : state) {
        auto fd = openForReading(path);
        if (!fd) {
            state.SkipWithError("open failed");
            break;
        }
        auto stream = metadata::ByteStream::overFile(fd->get());
        auto tags = metadata::readTrackTags(stream);
        benchmark::DoNotOptimize(tags);
        fetched += stream.bytesRead();
    }
    report(state, fetched);
}
// 8 MB (a song) and 4 GB; the media data is a hole in the file either way.
BENCHMARK(BM_Mp4File)
    ->Args({8'000'000, 0})
    ->Args({8'000'000, 100'000})
    ->Args({4'000'000'000, 0})
    ->Args({4'000'000'000, 100'000});

}  // namespace

BENCHMARK_MAIN();
