// What the readers ask of a real file: how many reads and status calls a tag with a large
// picture costs, and that passing over the picture unchecked fails exactly where a check
// at once would (compared with the same bytes read from memory, which checks at once).
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "base/sys.h"
#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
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
