// The tag reading phase of a download on its own: the serial reader, the batch reader (many
// reads in flight) and the floor (open, one 4 KiB read, close), each listing the directory
// first. Prints the time, bytes and read calls per file; bench/tag_read.sh runs it.
//   bench_tag_read gen DIR COUNT mp3|flac|m4a|opus PICTURE_BYTES
//   bench_tag_read floor|serial|batch DIR
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mp4_builder.h"
#include "fixtures/ogg_builder.h"
#include "metadata/tag_batch.h"

namespace {

using namespace shelver;

// Eight times the 4 KiB that the floor reads, so one such read never covers a whole file.
constexpr size_t kAudioBytes = 32 * 1024;

// Lists the entries whose names don't start with a dot, as full paths. A directory that can't be
// opened ends the process with status 1, so callers get no error to handle.
std::vector<std::string> listSorted(const std::string& dir) {
    std::vector<std::string> paths;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) std::exit(1);
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') paths.push_back(dir + "/" + e->d_name);
    }
    ::closedir(d);
    // readdir promises no order; sorting gives each mode the same sequence of files. The
    // zero-padded names made by gen sort by number.
    std::sort(paths.begin(), paths.end());
    return paths;
}

constexpr size_t kBlock = 4096;

// The 4 KiB blocks of a file that hold something other than zeros; the others are left
// holes, so a large zero picture costs no disk space (the readers pass over picture data
// whatever it holds).
std::vector<size_t> dataBlocks(std::string_view bytes) {
    // Holds offsets in ascending order, each a multiple of kBlock. For 10,000 bytes the candidates
    // are 0, 4096 and 8192.
    std::vector<size_t> blocks;
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::string_view block = bytes.substr(at, kBlock);
        // A short block at the end is listed even when it is all zeros; a full block needs at
        // least one byte that isn't zero.
        if (block.size() < kBlock || block.find_first_not_of('\0') != std::string_view::npos)
            blocks.push_back(at);
    }
    return blocks;
}

// Writes the listed blocks at their own offsets and leaves the rest unwritten. The offsets must
// come from data of the same length: substr throws for an offset past the end. Any failure ends
// the process with status 1.
void writeSparse(const std::string& path, std::string_view bytes,
                 const std::vector<size_t>& blocks) {
    // O_TRUNC matters when the file already exists: without it, old data would show through where
    // a block is skipped.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(1);
    for (const size_t at : blocks) {
        const std::string_view block = bytes.substr(at, kBlock);
        // A short write counts as a failure, since it is not retried.
        if (::pwrite(fd, block.data(), block.size(), off_t(at)) != ssize_t(block.size()))
            std::exit(1);
    }
    // Sets the full length when the last block was skipped. With 8192 bytes whose second half is
    // zero, only the first 4096 are written, and this extends the file to 8192.
    if (::ftruncate(fd, off_t(bytes.size())) != 0) std::exit(1);
    ::close(fd);
}

// Every file alike but for the digits of its title, which keep their place (Ogg files
// stay all alike: their pages carry checksums).
constexpr std::string_view kTitleStem = "Track ";
// Builds one file in memory with the title "Track 00000", whose digits main overwrites for each
// copy. The names mp3, flac and opus are matched here; any other name reaches the MP4 builder at
// the end. With pictureBytes 0 no picture is added in any format.
std::string fileOf(std::string_view format, size_t pictureBytes) {
    const std::string title = std::string(kTitleStem) + "00000";
    const std::string picture(pictureBytes, '\0');
    if (format == "mp3") {
        metadata::TrackTags v;
        v.Title = title;
        v.Album = "Benchmark Album";
        v.Artist = v.AlbumArtist = "Benchmark Artist";
        v.Year = 2024;
        v.Track = 1;
        testing::Id3v2Tag tag = testing::tagWithValues(3, v);
        if (pictureBytes > 0) {
            // The length of 14 is given because the literal starts with a NUL and would otherwise
            // make an empty string. It counts that NUL, the ten characters of "image/jpeg" and the
            // three bytes after them.
            tag.frames.push_back(
                testing::rawFrame("APIC", std::string("\0image/jpeg\0\3\0", 14) + picture));
        }
        return testing::buildMp3(testing::buildId3v2(tag), kAudioBytes);
    }
    // FLAC and Opus share these comments, so both carry the same tag values.
    const std::vector<std::string> comments = {"TITLE=" + title,
                                               "ALBUM=Benchmark Album",
                                               "ARTIST=Benchmark Artist",
                                               "ALBUMARTIST=Benchmark Artist",
                                               "DATE=2024",
                                               "TRACKNUMBER=1"};
    testing::FlacPicture cover;
    cover.mime = "image/jpeg";
    cover.data = picture;
    if (format == "flac") {
        testing::FlacFile spec;
        spec.comments = comments;
        if (pictureBytes > 0) spec.picture = cover;
        spec.paddingBytes = 4096;
        spec.audioBytes = kAudioBytes;
        return testing::buildFlac(spec);
    }
    if (format == "opus") {
        testing::OggFile spec;
        spec.codec = testing::OggCodec::kOpus;
        spec.comments = comments;
        // In Ogg the picture travels as one more entry in the comment list, not in a field of its
        // own as in the FLAC spec above.
        if (pictureBytes > 0) spec.comments.push_back(testing::pictureComment(cover));
        spec.audioBytes = kAudioBytes;
        return testing::buildOgg(spec);
    }
    testing::mp4::Tags t;
    t.title = title;
    t.album = "Benchmark Album";
    t.artist = t.albumArtist = "Benchmark Artist";
    t.date = "2024";
    t.track = 1;
    testing::mp4::M4aOptions options;
    options.items = testing::mp4::itemsFor(t);
    if (pictureBytes > 0) options.items.push_back({"covr", 13, picture});
    options.mediaDataSize = kAudioBytes;
    return testing::mp4::buildM4a(options);
}

// Running totals for the whole process since it started, so only the difference between two
// readings says anything about a phase.
struct Io {
    long long rchar = 0, syscr = 0;
};
// Reads the "name: value" pairs of /proc/self/io, where rchar is the bytes asked for through read
// calls and syscr the number of such calls. Data served from the page cache counts too. If the
// file can't be opened, both fields stay 0.
Io readIo() {
    Io io;
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") io.rchar = value;
        if (key == "syscr:") io.syscr = value;
    }
    return io;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string_view(argv[1]) == "gen") {
        const int count = std::atoi(argv[3]);
        std::string bytes = fileOf(argv[4], std::strtoull(argv[5], nullptr, 10));
        // Computed once for all copies. This holds because only title digits change between them:
        // they are ASCII, never zero bytes, so no block turns into a hole or stops being one.
        const std::vector<size_t> blocks = dataBlocks(bytes);
        // The stem and zeros are searched for together, then the stem's length is added, which
        // gives the offset of the first digit.
        const size_t title = bytes.find(std::string(kTitleStem) + "00000") + kTitleStem.size();
        for (int i = 0; i < count; ++i) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%05d", i);
            // Exactly five bytes are replaced, so sizes stored in the file and the block offsets
            // stay right. That needs i below 100,000; file 42 gets "00042".
            if (std::string_view(argv[4]) != "opus") bytes.replace(title, 5, digits);
            char name[32];
            std::snprintf(name, sizeof name, "/%05d.%s", i, argv[4]);
            writeSparse(argv[2] + std::string(name), bytes, blocks);
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: bench_tag_read gen DIR COUNT FORMAT PICTURE_BYTES\n"
                     "       bench_tag_read floor|serial|batch DIR\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    // Taken before the clock starts, so parsing /proc is not timed. The listing that follows falls
    // inside both the time and the counters.
    const Io before = readIo();
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::string> paths = listSorted(argv[2]);
    // Counts the files that gave a result: at least one byte in floor mode, parsed tags in the
    // other two.
    size_t ok = 0;
    if (mode == "floor") {
        char buf[4096];
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return 1;
            // The comparison adds 1 or 0. An empty file reads 0 bytes and so isn't counted.
            ok += ::read(fd, buf, sizeof buf) > 0;
            ::close(fd);
        }
    } else if (mode == "serial") {
        for (const std::string& path : paths) ok += metadata::readTagsOfFile(path).has_value();
    } else if (mode == "batch") {
        for (const auto& r : metadata::readTagsOfFiles(paths)) ok += r.has_value();
    } else {
        // The mode is checked only here, after the listing, so an unreadable directory is reported
        // first, with status 1.
        return 2;
    }
    // The clock stops before the second reading of the counters, which keeps that reading out of
    // the time.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Io after = readIo();
    // At least 1, so an empty directory prints zero files instead of dividing by zero. As an
    // example, 0.05 s over 1000 files prints 50.000 us/file.
    const double n = double(std::max<size_t>(paths.size(), 1));
    std::printf("%s files %zu read %zu us/file %.3f bytes/file %.0f reads/file %.2f\n", argv[1],
                paths.size(), ok, seconds * 1e6 / n, double(after.rchar - before.rchar) / n,
                double(after.syscr - before.syscr) / n);
    // A single file without a result makes the status 1, so a calling script can tell that the
    // figures don't cover a full run.
    return ok == paths.size() ? 0 : 1;
}
