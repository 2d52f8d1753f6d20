// Tag reading speed for FLAC and Ogg files on disk: files per second and bytes read per file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/ogg_builder.h"
#include "metadata/ogg_crc.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"
#include "metadata/vorbis_base64.h"

namespace {

using namespace shelver::testing;
using shelver::metadata::ByteStream;

// Shared by the four tagged cases, so their bytes-read figures differ by container, padding and
// picture, not by text.
const std::vector<std::string> kComments = {
    "TITLE=A Title Of Some Length",
    "ALBUM=An Album",
    "ARTIST=Some Artist",
    "ALBUMARTIST=Some Artist",
    "GENRE=Rock",
    "DATE=2004-05-06",
    "TRACKNUMBER=3",
    "TRACKTOTAL=12",
    "DISCNUMBER=1",
    "ENCODER=reference encoder",
    "REPLAYGAIN_TRACK_GAIN=-6.5 dB",
};
constexpr size_t kAudioBytes = 4 * 1000 * 1000;

FlacPicture cover(size_t bytes) {
    FlacPicture p;
    p.mime = "image/jpeg";
    p.data = std::string(bytes, 'j');
    return p;
}

// One directory for the whole process, made on first use. The cases keep paths into it in their
// statics, so it must outlive each single benchmark run.
const TempDir& dir() {
    static TempDir d;
    return d;
}

// All cases write into the same directory, so each needs a file name of its own.
std::string makeFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir() / name;
    writeFile(path, bytes);
    return path;
}

enum class Outcome { kTags, kFailure };

// Times open, parse and close together. A result other than `want` aborts, so a broken fixture is
// never timed as if it had been read: with kFailure, tags that do parse end the run.
void readTags(benchmark::State& state, const std::string& path, Outcome want = Outcome::kTags) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        // Built anew for each pass, so bytesRead() counts one file and the sum below needs no
        // subtraction.
        ByteStream stream = ByteStream::overFile(fd);
        auto tags = shelver::metadata::readTrackTags(stream);
        if (tags.has_value() != (want == Outcome::kTags)) std::abort();
        benchmark::DoNotOptimize(tags);
        bytes += stream.bytesRead();
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
    // A plain average, not a rate: 10 passes of 8192 bytes sum to 81920 and report 8192.
    state.counters["bytes_read_per_file"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

void BM_Flac(benchmark::State& state) {
    // The library may call this function several times with growing iteration counts; the static
    // builds the file once, ahead of the timed loop.
    static const std::string path = makeFile(
        "plain.flac",
        buildFlac({.comments = kComments, .paddingBytes = 8192, .audioBytes = kAudioBytes}));
    readTags(state, path);
}

void BM_FlacWithCover(benchmark::State& state) {
    static const std::string path = makeFile("cover.flac", buildFlac({.comments = kComments,
                                                                      .picture = cover(500 * 1024),
                                                                      .paddingBytes = 8192,
                                                                      .audioBytes = kAudioBytes}));
    readTags(state, path);
}

void BM_OggVorbis(benchmark::State& state) {
    static const std::string path = makeFile(
        "plain.ogg",
        buildOgg({.codec = OggCodec::kVorbis, .comments = kComments, .audioBytes = kAudioBytes}));
    readTags(state, path);
}

void BM_OggOpusWithCover(benchmark::State& state) {
    static const std::string path = [] {
        // A copy, because the picture travels as one more comment here and kComments is const.
        std::vector<std::string> comments = kComments;
        comments.push_back(pictureComment(cover(100 * 1024)));
        return makeFile(
            "cover.opus",
            buildOgg({.codec = OggCodec::kOpus, .comments = comments, .audioBytes = kAudioBytes}));
    }();
    readTags(state, path);
}

// A stream of another codec is read to its end, every page's checksum computed, and fails.
void BM_OggWithoutComments(benchmark::State& state) {
    static const std::string path = [] {
        // Split in two because a hex escape takes in every hex digit that follows: "\x7fFLAC"
        // would read the F as part of the number.
        std::vector<OggPacket> packets = {
            {"\x7f"
             "FLAC"}};
        // Rounds up to whole packets: 977 of 4096 bytes, 4,001,792 in all.
        for (size_t done = 0; done < kAudioBytes; done += 4096) {
            packets.push_back({std::string(4096, 'a')});
        }
        return makeFile("other.ogg", joinPages(oggPages(1, packets)));
    }();
    readTags(state, path, Outcome::kFailure);
}

// The Opus picture's two passes over its bytes on their own, in bytes per second: the page
// checksum over the largest page body and the Base64 check over a 100 KB picture's text.
void BM_OggCrcOfAPage(benchmark::State& state) {
    // 27 header bytes + 255 segment sizes + 255 * 255 body bytes = 65307.
    std::vector<uint8_t> page(65307);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    uint32_t crc = 0;
    for (auto _ : state) {
        // Each pass starts from the previous checksum, so the passes form a chain and none can be
        // dropped or moved out of the loop.
        crc = shelver::metadata::oggCrc(crc, page);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_Base64CheckOfAPicture(benchmark::State& state) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A multiple of four, so the text needs no '=' padding; it stands for 102,000 bytes.
    std::string text(136000, 'A');
    // The product is shifted before the remainder is taken: i = 1 gives 324027, then 59, the
    // character '7'.
    for (size_t i = 0; i < text.size(); ++i) text[i] = alphabet[(i * 2654435761u >> 13) % 64];
    for (auto _ : state) {
        // Feed and finish make up one whole check, so each pass takes a new decoder.
        shelver::metadata::Base64Decoder check;
        check.feed(text, nullptr);
        benchmark::DoNotOptimize(check.finish());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_OggCrcOfAPage);
BENCHMARK(BM_Base64CheckOfAPicture);
// Each file is built when its case first runs, so a case filtered out on the command line costs no
// disk space.
BENCHMARK(BM_Flac);
BENCHMARK(BM_FlacWithCover);
BENCHMARK(BM_OggVorbis);
BENCHMARK(BM_OggOpusWithCover);
BENCHMARK(BM_OggWithoutComments);

}  // namespace

BENCHMARK_MAIN();
