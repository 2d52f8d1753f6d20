// Benchmarks for ID3 tag reading: files per second and bytes read per file over a
// generated corpus, and the parser alone on tags in memory.
//
// Extra modes for the peak-memory script (bench/tags_id3.sh):
//   bench_tags_id3 --write-huge-frame PATH   writes a 1 KiB file whose frame claims 256 MiB
//   bench_tags_id3 --read-one PATH           reads one file's tags and prints the outcome
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/id3_builder.h"
#include "metadata/tag_reading.h"

namespace {

using namespace shelver;
using namespace std::string_literals;

constexpr int kCorpusFiles = 1000;
constexpr size_t kPictureBytes = 100 * 1000;
constexpr off_t kAudioBytes = 5'000'000;  // a hole: the readers must never touch it

// Gives each file its own title and a track number that cycles through 1 to 20: i = 0 gives 1, i =
// 19 gives 20 and i = 20 gives 1 again. The other values are the same in all files.
metadata::TrackTags valuesFor(int i) {
    metadata::TrackTags t;
    t.Title = "Track title number " + std::to_string(i);
    t.Album = "An album of some length";
    t.Artist = "Some Artist";
    t.AlbumArtist = "Some Artist";
    t.Composer = "A Composer";
    t.Genre = "(17)";
    t.Year = 2004;
    t.Track = i % 20 + 1;
    t.TrackCount = 20;
    t.Disc = 1;
    t.DiscCount = 1;
    return t;
}

std::string tagFor(int i) {
    testing::Id3v2Tag tag = testing::tagWithValues(3, valuesFor(i));
    // The s suffix keeps the leading NUL and those inside; as a plain C string the literal would
    // end at its first byte.
    tag.frames.push_back(testing::rawFrame("COMM", "\0engcomment\0A comment"s));
    // Even numbers get the picture. BM_ParseTagInMemory relies on this when it picks 0 or 1.
    if (i % 2 == 0) {
        tag.frames.push_back(testing::rawFrame(
            "APIC", "\0image/jpeg\0\x03\0"s + std::string(kPictureBytes, '\x5A')));
    }
    tag.padding = 1024;
    return testing::buildId3v2(tag);
}

// 1,000 files of 5 MB each (tag, then a hole for the audio), half of them with
// a 100 KB picture, made once per process.
class Corpus {
  public:
    Corpus() {
        for (int i = 0; i < kCorpusFiles; ++i) {
            const std::string path = dir_ / ("track" + std::to_string(i) + ".mp3");
            const std::string tag = tagFor(i);
            testing::writeFile(path, tag);
            // Extends the file past the tag without writing anything, so the corpus takes little
            // more disk space than its tags and pictures.
            if (::truncate(path.c_str(), static_cast<off_t>(tag.size()) + kAudioBytes) != 0) {
                std::perror("truncate");
            }
            paths_.push_back(path);
        }
    }
    const std::vector<std::string>& paths() const { return paths_; }

  private:
    // Holds the files that paths_ names, so it has to live as long as the paths are used.
    testing::TempDir dir_;
    std::vector<std::string> paths_;
};

// Built at the first call and then shared. The command-line modes and runs that filter out the
// disk benchmark never pay for writing the files.
const Corpus& corpus() {
    static const Corpus c;
    return c;
}

// One iteration goes over the whole corpus, so the reported time is for 1000 files, opening and
// closing included. The corpus is fetched before the loop and its creation is not timed.
void BM_ReadCorpusFromDisk(benchmark::State& state) {
    const auto& paths = corpus().paths();
    uint64_t bytesRead = 0, files = 0, failures = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            auto stream = metadata::ByteStream::overFile(fd);
            auto tags = metadata::readTrackTags(stream);
            if (!tags) ++failures;
            benchmark::DoNotOptimize(tags);
            bytesRead += stream.bytesRead();
            ::close(fd);
            ++files;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(files));
    // An average over files with and without a picture, since half the corpus carries one.
    state.counters["bytes_read_per_file"] =
        benchmark::Counter(static_cast<double>(bytesRead) / static_cast<double>(files));
    // A total over all iterations, not a rate: one bad file adds 1 for each pass over the corpus.
    state.counters["failures"] = benchmark::Counter(static_cast<double>(failures));
}
BENCHMARK(BM_ReadCorpusFromDisk)->Unit(benchmark::kMillisecond);

void BM_ParseTagInMemory(benchmark::State& state) {
    const bool withPicture = state.range(0) != 0;
    // Argument 1 selects tag 0, which has a picture, and argument 0 selects tag 1, which has none.
    // No audio follows the tag.
    const std::string file = testing::buildMp3(tagFor(withPicture ? 0 : 1), 0);
    for (auto _ : state) {
        // A new stream for each pass starts at the first byte again. It reads from file, which
        // must outlive it.
        auto stream = metadata::ByteStream::overMemory(std::as_bytes(std::span(file)));
        auto tags = metadata::readTrackTags(stream);
        benchmark::DoNotOptimize(tags);
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the full size of the input, whether or not the parser fetches all of it.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ParseTagInMemory)->Arg(0)->Arg(1);

// The frame really holds one character but declares far more than the file contains, which lets
// the script see whether memory use follows the claim or the data.
int writeHugeFrame(const char* path) {
    testing::Id3Frame huge = testing::textFrame("TIT2", 0, "x");
    // A syncsafe size has four bytes of 7 bits, 28 in all. 256 << 20 is 2^28, so one less is
    // 268,435,455, with all 28 bits set.
    huge.declaredSize = (256u << 20) - 1;  // the largest syncsafe frame size
    std::string file = testing::buildId3v2(testing::Id3v2Tag(4, {huge}));
    file.resize(1024, 'a');
    testing::writeFile(path, file);
    return 0;
}

// Returns 2 only when the file can't be opened. Failing to read tags is an outcome to print, and
// still returns 0.
int readOne(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        return 2;
    }
    auto stream = metadata::ByteStream::overFile(fd);
    const auto tags = metadata::readTrackTags(stream);
    ::close(fd);
    // The title string is a temporary that lives until the end of the whole printf statement, so
    // its c_str() stays valid for the call.
    std::printf("%s: %s, %llu bytes read\n", path,
                tags ? ("title \"" + tags->Title + "\"").c_str() : tags.error().message.c_str(),
                static_cast<unsigned long long>(stream.bytesRead()));
    return 0;
}

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the two extra modes return before the benchmark
// library starts; their peak memory then includes neither its run nor the corpus.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-huge-frame") == 0)
        return writeHugeFrame(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--read-one") == 0) return readOne(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
