/*
 * Feeds built byte strings to recognizeFormat and readTrackTags and checks which format is chosen,
 * which tags come back and the exact text of each failure. Most tests go through readBytes, which
 * lays an in-memory ByteStream over the string. The OnDisk tests use a real descriptor instead,
 * where the bytes read can be counted and a system error can occur.
 */
#include "metadata/tag_reading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fixtures/files.h"
#include "fixtures/id3_builder.h"
#include "fixtures/sample_track.h"
#include "fixtures/tag_files.h"
#include "fixtures/track_tags_printer.h"

namespace shelver::metadata {
namespace {

using namespace std::string_literals;
using testing::buildId3v1;
using testing::buildId3v2;
using testing::buildMp3;
using testing::Id3v1Tag;
using testing::Id3v2Tag;
using testing::rawFrame;
using testing::textFrame;

using testing::bytesOf;

Result<TrackTags> readBytes(const std::string& file) {
    ByteStream stream = ByteStream::overMemory(bytesOf(file));
    return readTrackTags(stream);
}

// Gives a success a text of its own, so that comparing it with an expected message fails readably
// and error() is not called on a result that holds tags.
std::string failureOf(const Result<TrackTags>& r) {
    return r ? "(no failure)" : r.error().message;
}

TEST(RecognizeFormat, SignaturesInTheirOrder) {
    struct Case {
        std::string head;
        TagFormat format;
    };
    // Several heads carry two signatures to fix their precedence: "OggS" wins over "ftyp" at byte
    // 4, while "ftyp" there wins over both "ID3" and "DSD ". A head that matches nothing, such as
    // lower-case "id3" or a PNG, comes out as kId3v1, the fallback.
    const Case cases[] = {
        {"fLaC\0\0\0ftyp"s, TagFormat::kFlac},
        {"OggSftypxyz", TagFormat::kOgg},
        {"\0\0\0\x20"
         "ftypM4A"s,
         TagFormat::kMp4},
        {"ID3\x04"
         "ftypabc"s,
         TagFormat::kMp4},
        {"ID3\x04\0\0\0\0\0\0\0"s, TagFormat::kId3v2},
        {"DSD ftypabc", TagFormat::kMp4},
        {"DSD \x1C\0\0\0\0\0\0"s, TagFormat::kDsf},
        {"id3\x04\0\0\0\0\0\0\0"s, TagFormat::kId3v1},
        {"\xFF\xFB\x90\x64\0\0\0\0\0\0\0"s, TagFormat::kId3v1},
        {"\x89PNG\r\n\x1A\n\0\0\0"s, TagFormat::kId3v1},
    };
    for (const Case& c : cases) {
        // The span below has a fixed extent of 11 bytes. A literal that lost its s suffix would
        // end at its first zero byte, and this stops the test before the span reaches past it.
        ASSERT_EQ(c.head.size(), 11u);
        SCOPED_TRACE(c.head);
        const auto head = std::span<const std::byte, 11>(bytesOf(c.head).data(), 11);
        EXPECT_EQ(recognizeFormat(head), c.format);
    }
}

TEST(ReadTrackTags, ShortAndUnknownFiles) {
    EXPECT_EQ(failureOf(readBytes("")), "file shorter than 11 bytes");
    // Ten bytes, one short of the minimum, so even a valid "ID3" signature is not looked at.
    EXPECT_EQ(failureOf(readBytes("ID3\x03\0\0\0\0\0\0"s)), "file shorter than 11 bytes");
    // 11 is the shortest length accepted; 127 and 128 lie on either side of the size of an ID3v1
    // tag.
    for (const size_t n : {11, 100, 127, 128, 5000}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(failureOf(readBytes(std::string(n, 'x'))), "no tags found");
    }
    // A picture or a log with "TAG" 128 bytes from its end reads as ID3v1.
    Id3v1Tag v1;
    v1.title = "Cover";
    const auto cover = readBytes("\xFF\xD8\xFF\xE0" + std::string(2000, 'j') + buildId3v1(v1));
    ASSERT_TRUE(cover) << cover.error().message;
    EXPECT_EQ(cover->Title, "Cover");
    EXPECT_EQ(failureOf(readBytes("\xFF\xD8\xFF\xE0" + std::string(2000, 'j'))), "no tags found");
}

TEST(ReadTrackTags, OneReaderDecides) {
    Id3v2Tag pictureOnly{4, {rawFrame("APIC", "\0image/jpeg\0\x03\0JFIF"s)}};
    const std::string flacBehindId3 = buildId3v2(pictureOnly) + "fLaC\x84\0\0\x28" +
                                      std::string(40, '\0') +
                                      "\x04\0\0\x20"
                                      "title=Vorbis";
    const auto flac = readBytes(flacBehindId3);
    ASSERT_TRUE(flac) << flac.error().message;
    EXPECT_EQ(*flac, TrackTags{});

    Id3v1Tag v1;
    v1.title = "From ID3v1";
    v1.artist = "Artist";
    const std::string id3v1 = buildId3v1(v1);
    // The comment's text is FF FE 61: a byte order mark and half a UTF-16 unit, three bytes in
    // all.
    const Id3v2Tag badComment{3,
                              {textFrame("TIT2", 0, "Title"), textFrame("TPE1", 0, "Artist"),
                               textFrame("TALB", 0, "Album"),
                               rawFrame("COMM",
                                        "\x01"
                                        "eng\xFF\xFE\0\0\xFF\xFE"
                                        "a"s)}};
    // Neither the three good frames nor the ID3v1 tag at the end rescues the file: one bad frame
    // fails the whole read.
    EXPECT_EQ(failureOf(readBytes(buildMp3(buildId3v2(badComment), 3000, id3v1))),
              "UTF-16 text with an odd number of bytes");

    // The missing title stays empty although the ID3v1 tag has one; the two tags are not merged.
    const auto noTitle =
        readBytes(buildMp3(buildId3v2({3, {textFrame("TPE1", 0, "V2 Artist")}}), 3000, id3v1));
    ASSERT_TRUE(noTitle) << noTitle.error().message;
    EXPECT_EQ(noTitle->Title, "");
    EXPECT_EQ(noTitle->Artist, "V2 Artist");

    const auto v1Only = readBytes(buildMp3("", 3000, id3v1));
    ASSERT_TRUE(v1Only) << v1Only.error().message;
    EXPECT_EQ(v1Only->Title, "From ID3v1");

    TrackTags values;
    values.Title = "DSD";
    const auto dsf =
        readBytes(testing::buildDsf(buildId3v2(testing::tagWithValues(3, values)), 500));
    ASSERT_TRUE(dsf) << dsf.error().message;
    EXPECT_EQ(*dsf, values);
}

// GoogleTest builds a new fixture for each test, so each has its own directory.
class OnDisk : public ::testing::Test {
  protected:
    // Reads the file through a descriptor, as the program does.
    Result<TrackTags> read(const std::string& bytes, uint64_t* bytesRead) {
        const std::string path = dir_ / "track.mp3";
        testing::writeFile(path, bytes);
        testing::FileTags read = testing::readTagsFromFile(path);
        *bytesRead = read.bytesRead;
        // A member of a local variable is not moved implicitly on return, hence the std::move.
        return std::move(read.tags);
    }
    testing::TempDir dir_;
};

TEST_F(OnDisk, ReadsTheTagAndNotTheAudio) {
    TrackTags values;
    values.Title = "Title";
    values.Artist = "Artist";
    Id3v2Tag tag = testing::tagWithValues(3, values);
    tag.frames.push_back(rawFrame("APIC", "\0image/png\0\x03\0"s + std::string(3000, 'p')));
    tag.padding = 1000;
    const std::string id3 = buildId3v2(tag);
    ASSERT_GE(id3.size(), 4000u);
    uint64_t bytesRead = 0;
    const auto tags = read(buildMp3(id3, 5'000'000), &bytesRead);
    ASSERT_TRUE(tags) << tags.error().message;
    EXPECT_EQ(*tags, values);
    // The tag plus one buffer of read-ahead is the most allowed, against 5,000,000 bytes of audio.
    EXPECT_LE(bytesRead, id3.size() + ByteStream::kBufferSize);

    const auto v1 = read(buildMp3("", 5'000'000, buildId3v1({})), &bytesRead);
    ASSERT_TRUE(v1) << v1.error().message;
    // Without an ID3v2 tag, one buffer at the head and the 128 bytes of the ID3v1 tag at the end
    // must do.
    EXPECT_LE(bytesRead, ByteStream::kBufferSize + 128);
}

TEST_F(OnDisk, ReadErrorsKeepTheirReason) {
    // A directory can be opened read-only but not read, so the error arises in the read itself.
    const int fd = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ByteStream stream = ByteStream::overFile(fd);
    EXPECT_EQ(failureOf(readTrackTags(stream)), "read : is a directory");
    ::close(fd);
}

TEST_F(OnDisk, HugeFrameSizeInASmallFileFailsWithoutReadingOn) {
    for (const int version : {3, 4}) {
        for (const bool unsync : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (unsync ? " unsynchronised" : ""));
            testing::Id3Frame huge = textFrame("TIT2", 0, "x");
            // That is 268,435,455, or 28 bits: four size bytes of seven bits each. The file is at
            // most 1024 bytes long, so the frame cannot be filled.
            huge.declaredSize = (256u << 20) - 1;  // the largest a syncsafe size holds
            Id3v2Tag tag(version, {huge});
            tag.unsynchronise = unsync;
            const std::string file = buildId3v2(tag) + std::string(1000, 'a');
            uint64_t bytesRead = 0;
            EXPECT_EQ(failureOf(read(file.substr(0, 1024), &bytesRead)), "unexpected end of file");
            EXPECT_LE(bytesRead, 1024u);
        }
    }
}

}  // namespace
}  // namespace shelver::metadata
