// What the readers ask of a real file: how many reads and status calls a tag with a large
// picture costs, and that passing over the picture unchecked fails exactly where a check
// at once would (compared with the same bytes read from memory, which checks at once).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <span>
#include <string>

#include "base/sys.h"
#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mp4_builder.h"
#include "fixtures/ogg_builder.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::metadata {
namespace {

struct Outcome {
    std::string text;  // the title, or the failure's message
    uint32_t fileCalls = 0;
};

Outcome fromFile(const std::string& path) {
    auto fd = openForReading(path);
    if (!fd) return {"open: " + fd.error().message};
    ByteStream stream = ByteStream::overFile(fd->get());
    const auto tags = readTrackTags(stream);
    return {tags ? "title " + tags->Title : tags.error().message, stream.fileCalls()};
}

std::string fromMemory(std::string_view bytes) {
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(bytes)));
    const auto tags = readTrackTags(stream);
    return tags ? "title " + tags->Title : tags.error().message;
}

constexpr size_t kPictureBytes = 100 * 1024;

std::string flacWithPicture(size_t padding) {
    testing::FlacPicture picture;
    picture.mime = "image/jpeg";
    picture.data = std::string(kPictureBytes, '\xAB');
    return testing::buildFlac({.comments = {"TITLE=Covered", "ALBUM=An Album"},
                               .picture = picture,
                               .paddingBytes = padding,
                               .audioBytes = 20000});
}

std::string mp3WithPicture() {
    std::string apic("\x00image/jpeg\x00\x03\x00", 14);
    apic += std::string(kPictureBytes, '\xAB');
    const testing::Id3v2Tag tag(
        3, {testing::textFrame("TIT2", 0, "Covered"), testing::textFrame("TALB", 0, "An Album"),
            testing::rawFrame("APIC", apic)});
    return testing::buildMp3(testing::buildId3v2(tag), 20000);
}

TEST(FileCalls, AFlacPictureIsPassedOverByTheReadBehindItWithoutAStatusCall) {
    testing::TempDir dir;
    testing::writeFile(dir / "a.flac", flacWithPicture(4096));
    const Outcome read = fromFile(dir / "a.flac");
    EXPECT_EQ(read.text, "title Covered");
    // The head with the comments, then the padding block's header behind the picture.
    EXPECT_EQ(read.fileCalls, 2u);
}

TEST(FileCalls, APictureEndingTheTagIsCheckedOnceAtTheEnd) {
    testing::TempDir dir;
    testing::writeFile(dir / "last.flac", flacWithPicture(0));
    testing::writeFile(dir / "a.mp3", mp3WithPicture());
    for (const char* name : {"last.flac", "a.mp3"}) {
        SCOPED_TRACE(name);
        const Outcome read = fromFile(dir / name);
        EXPECT_EQ(read.text, "title Covered");
        EXPECT_EQ(read.fileCalls, 2u);
    }
}

std::string m4aWithCover() {
    testing::mp4::Tags tags;
    tags.title = "Covered";
    tags.album = "An Album";
    testing::mp4::M4aOptions options;
    options.items = testing::mp4::itemsFor(tags);
    options.items.push_back({"covr", 13, std::string(kPictureBytes, '\xAB')});
    options.mediaDataSize = 20000;
    return testing::mp4::buildM4a(options);
}

TEST(FileCalls, AnId3PictureBeginningNearTheBufferEndIsJudgedOnWhatTheBufferHolds) {
    testing::TempDir dir;
    // The picture frame's fields before its data take 14 bytes; a filler frame puts them at
    // `left` bytes before the end of the first read. Only fields cut by that end need a read
    // behind it; the picture is then checked once, at the end, by a status call.
    const struct {
        size_t left;
        uint32_t fileCalls;
    } cases[] = {{40, 2}, {14, 2}, {5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        std::string apic("\x00image/jpeg\x00\x03\x00", 14);
        apic += std::string(kPictureBytes, '\xAB');
        // Tag header 10, the two text frames 18 and 19, the filler's and the picture's frame
        // headers 10 each.
        const size_t filler = ByteStream::kBufferSize - c.left - (10 + 18 + 19 + 10 + 10);
        const testing::Id3v2Tag tag(
            3,
            {testing::textFrame("TIT2", 0, "Covered"), testing::textFrame("TALB", 0, "An Album"),
             testing::rawFrame("PRIV", std::string(filler, 'x')), testing::rawFrame("APIC", apic)});
        const std::string bytes = testing::buildMp3(testing::buildId3v2(tag), 20000);
        ASSERT_EQ(bytes.substr(ByteStream::kBufferSize - c.left, 11),
                  std::string("\0image/jpeg", 11));
        testing::writeFile(dir / "a.mp3", bytes);
        const Outcome read = fromFile(dir / "a.mp3");
        EXPECT_EQ(read.text, "title Covered");
        EXPECT_EQ(read.fileCalls, c.fileCalls);
    }
}

// Drops the file's pages from the page cache; false when the file system keeps them.
bool dropFromMemory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return true;
}

// Whether the page holding byte `at` of the file is in the page cache.
bool inMemory(const std::string& path, uint64_t at) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    const off_t start = static_cast<off_t>(at / page * page);
    void* map = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, start);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    unsigned char resident = 0;
    const bool ok = ::mincore(map, page, &resident) == 0;
    ::munmap(map, page);
    return ok && (resident & 1) != 0;
}

TEST(FileCalls, AFileNotInMemoryHasThePlaceBehindItsPictureReadBesideItsHead) {
    testing::TempDir dir;
    testing::FlacPicture picture;
    picture.mime = "image/jpeg";
    picture.data = std::string(kPictureBytes, '\xAB');
    const std::string cover = testing::pictureComment(picture);
    // The read behind the picture: the padding block's header, the media data's header.
    const struct {
        const char* name;
        std::string bytes;
        uint64_t behind;
    } cases[] = {{"flac", flacWithPicture(4096), 20000 + 4096 + 4},
                 {"m4a", m4aWithCover(), 20000 + 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = dir / (std::string("first.") + c.name);
        const std::string next = dir / (std::string("next.") + c.name);
        const std::string plain = dir / "plain.flac";
        const std::string opus = dir / "paged.opus";
        testing::writeFile(first, c.bytes);
        testing::writeFile(next, c.bytes);
        testing::writeFile(plain, testing::buildFlac({.comments = {"TITLE=Plain"}}));
        testing::writeFile(opus, testing::buildOgg({.codec = testing::OggCodec::kOpus,
                                                    .comments = {"TITLE=Paged", cover},
                                                    .audioBytes = 20000}));
        const uint64_t behind = c.bytes.size() - c.behind;

        // In memory: read as ever, nothing asked for ahead.
        const Outcome warm = fromFile(next);
        EXPECT_EQ(warm.text, "title Covered");
        EXPECT_EQ(warm.fileCalls, 2u + (c.name == std::string("m4a")));

        ASSERT_EQ(fromFile(first).text, "title Covered");
        ASSERT_TRUE(dropFromMemory(next));
        if (inMemory(next, 0) || inMemory(next, behind)) {
            GTEST_SKIP() << "this file system keeps a file's pages when told to drop them";
        }
        // The head's read asks for the place the file before needed behind its picture, so
        // that place is on its way before the reader gets there. The kernel may drop such an
        // ask when memory is short, so a few tries are allowed.
        bool ahead = false;
        for (int attempt = 0; attempt < 5 && !ahead; ++attempt) {
            ASSERT_TRUE(dropFromMemory(next));
            auto fd = openForReading(next);
            ASSERT_TRUE(fd);
            ByteStream stream = ByteStream::overFile(fd->get());
            char head[11];
            ASSERT_TRUE(stream.readExact(head, sizeof head));
            EXPECT_EQ(stream.prefetches(), 1u);
            ahead = inMemory(next, behind);
            ASSERT_TRUE(stream.seekTo(0));
            const auto tags = readTrackTags(stream);
            ASSERT_TRUE(tags);
            EXPECT_EQ(tags->Title, "Covered");
            EXPECT_EQ(stream.fileCalls(), warm.fileCalls);
        }
        EXPECT_TRUE(ahead);

        // A file read with its head alone, or read straight on (an Ogg picture's pages,
        // which the kernel's own read-ahead follows), leaves nothing to ask for ahead.
        for (const std::string& before : {plain, opus}) {
            SCOPED_TRACE(before);
            ASSERT_TRUE(fromFile(before).text.starts_with("title "));
            ASSERT_TRUE(dropFromMemory(next));
            auto fd = openForReading(next);
            ASSERT_TRUE(fd);
            ByteStream stream = ByteStream::overFile(fd->get());
            const auto tags = readTrackTags(stream);
            ASSERT_TRUE(tags);
            EXPECT_EQ(stream.prefetches(), 0u);
            EXPECT_EQ(stream.fileCalls(), warm.fileCalls);
        }
    }
}

TEST(FileCalls, AFileCutShortAnywhereFailsAsWhenCheckedAtOnce) {
    testing::TempDir dir;
    for (const auto& [name, whole] :
         {std::pair{"flac", flacWithPicture(4096)}, std::pair{"flac-last", flacWithPicture(0)},
          std::pair{"mp3", mp3WithPicture()}}) {
        // Every length in the head and around the picture's end, a stride through the rest.
        for (size_t keep = 0; keep <= whole.size();) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
            const std::string cut = whole.substr(0, keep);
            testing::writeFile(dir / "cut", cut);
            EXPECT_EQ(fromFile(dir / "cut").text, fromMemory(cut));
            const bool near =
                keep < 300 || (keep + 300 > kPictureBytes && keep < kPictureBytes + 600);
            keep += near ? 1 : 997;
        }
    }
}

}  // namespace
}  // namespace shelver::metadata
