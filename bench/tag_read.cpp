// The tag reading phase of a download on its own: the serial reader, the batch reader (many
// reads in flight) and the floor (open, one 4 KiB read, close), each listing the directory
// first. Prints the time, bytes and read calls per file; bench/tag_read.sh runs it.
//   bench_tag_read gen DIR COUNT mp3|flac|m4a|opus PICTURE_BYTES
//   bench_tag_read album DIR TRACKS mp3|flac|m4a|opus PICTURE_BYTES NUMBER
//   bench_tag_read floor|serial|batch DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// Ogg's page checksum: CRC-32 with polynomial 0x04C11DB7, no reflection, zero start.
uint32_t oggCrc(std::string_view page) {
    uint32_t crc = 0;
    for (const unsigned char byte : page) {
        crc ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Sets the checksum of the Ogg page that holds byte `at` again after that byte changed.
void resealOggPage(std::string& bytes, size_t at) {
    size_t page = 0;
    for (;;) {
        const auto segments = static_cast<unsigned char>(bytes[page + 26]);
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(bytes[page + 27 + i]);
        const size_t end = page + 27 + segments + body;
        if (at < end) {
            bytes.replace(page + 22, 4, 4, '\0');
            const uint32_t crc = oggCrc(std::string_view(bytes).substr(page, end - page));
            for (int i = 0; i < 4; ++i) bytes[page + 22 + i] = static_cast<char>(crc >> (8 * i));
            return;
        }
        page = end;
    }
}

// Every file alike but for the digits of its title, which keep their place.
constexpr std::string_view kTitleStem = "Track ";
std::string fileOf(std::string_view format, size_t pictureBytes,
                   const std::string& title = std::string(kTitleStem) + "00000",
                   const std::string& album = "Benchmark Album", int track = 1) {
    const std::string picture(pictureBytes, '\0');
    if (format == "mp3") {
        metadata::TrackTags v;
        v.Title = title;
        v.Album = album;
        v.Artist = v.AlbumArtist = "Benchmark Artist";
        v.Year = 2024;
        v.Track = track;
        testing::Id3v2Tag tag = testing::tagWithValues(3, v);
        if (pictureBytes > 0) {
            tag.frames.push_back(
                testing::rawFrame("APIC", std::string("\0image/jpeg\0\3\0", 14) + picture));
        }
        return testing::buildMp3(testing::buildId3v2(tag), kAudioBytes);
    }
    const std::vector<std::string> comments = {"TITLE=" + title,
                                               "ALBUM=" + album,
                                               "ARTIST=Benchmark Artist",
                                               "ALBUMARTIST=Benchmark Artist",
                                               "DATE=2024",
                                               "TRACKNUMBER=" + std::to_string(track)};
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
        if (pictureBytes > 0) spec.comments.push_back(testing::pictureComment(cover));
        spec.audioBytes = kAudioBytes;
        return testing::buildOgg(spec);
    }
    testing::mp4::Tags t;
    t.title = title;
    t.album = album;
    t.artist = t.albumArtist = "Benchmark Artist";
    t.date = "2024";
    t.track = track;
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

// One album as users download it: tracks named as shops and rippers name them (about 50
// bytes: "07 - Benchmark Artist - A Title of Some Length.flac"), and a cover beside them.
// The album's name carries its number, so albums of one backlog go to folders of their own.
void writeAlbum(const std::string& dir, int tracks, std::string_view format, size_t pictureBytes,
                int number) {
    char album[64];
    std::snprintf(album, sizeof album, "Benchmark Album %04d", number);
    for (int t = 1; t <= tracks; ++t) {
        char title[64];
        std::snprintf(title, sizeof title, "A Title of Some Length %02d", t);
        const std::string bytes = fileOf(format, pictureBytes, title, album, t);
        char name[128];
        std::snprintf(name, sizeof name, "/%02d - Benchmark Artist - A Title of Some Length.%.*s",
                      t, int(format.size()), format.data());
        writeSparse(dir + name, bytes, dataBlocks(bytes));
    }
    // A cover of real bytes: companions are renamed, never read, but they take their room.
    std::string cover(60 * 1024, '\0');
    for (size_t i = 0; i < cover.size(); ++i) cover[i] = char((i * 2654435761u) >> 13);
    writeSparse(dir + "/cover.jpg", cover, dataBlocks(cover));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string_view(argv[1]) == "album") {
        if (::mkdir(argv[2], 0777) != 0) return 1;
        writeAlbum(argv[2], std::atoi(argv[3]), argv[4], std::strtoull(argv[5], nullptr, 10),
                   std::atoi(argv[6]));
        return 0;
    }
    if ((argc == 6 || argc == 7) && std::string_view(argv[1]) == "gen") {
        // "named": names as users have them (53 bytes for mp3), not the 9-byte extra case.
        const bool named = argc == 7 && std::string_view(argv[6]) == "named";
        const int count = std::atoi(argv[3]);
        std::string bytes = fileOf(argv[4], std::strtoull(argv[5], nullptr, 10));
        const std::vector<size_t> blocks = dataBlocks(bytes);
        const size_t title = bytes.find(std::string(kTitleStem) + "00000") + kTitleStem.size();
        for (int i = 0; i < count; ++i) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%05d", i);
            bytes.replace(title, 5, digits);
            if (std::string_view(argv[4]) == "opus") resealOggPage(bytes, title);
            char name[96];
            std::snprintf(
                name, sizeof name,
                named ? "/%05d - Benchmark Artist - A Title of Some Length.%s" : "/%05d.%s", i,
                argv[4]);
            writeSparse(argv[2] + std::string(name), bytes, blocks);
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: bench_tag_read gen DIR COUNT FORMAT PICTURE_BYTES [named]\n"
                     "       bench_tag_read album DIR TRACKS FORMAT PICTURE_BYTES NUMBER\n"
                     "       bench_tag_read floor|serial|batch DIR\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const Io before = readIo();
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::string> paths = listSorted(argv[2]);
    size_t ok = 0;
    if (mode == "floor") {
        char buf[4096];
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return 1;
            ok += ::read(fd, buf, sizeof buf) > 0;
            ::close(fd);
        }
    } else if (mode == "serial") {
        for (const std::string& path : paths) ok += metadata::readTagsOfFile(path).has_value();
    } else if (mode == "batch") {
        for (const auto& r : metadata::readTagsOfFiles(paths)) ok += r.has_value();
    } else {
        return 2;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Io after = readIo();
    const double n = double(std::max<size_t>(paths.size(), 1));
    std::printf("%s files %zu read %zu us/file %.3f bytes/file %.0f reads/file %.2f\n", argv[1],
                paths.size(), ok, seconds * 1e6 / n, double(after.rchar - before.rchar) / n,
                double(after.syscr - before.syscr) / n);
    return ok == paths.size() ? 0 : 1;
}
