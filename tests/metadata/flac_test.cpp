// FLAC metadata blocks: signature, comment and picture blocks, blocks passed over, the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <span>
#include <string>

#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/tag_files.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"
#include "metadata/vorbis.h"

namespace shelver::metadata {
namespace {

using testing::buildFlac;
using testing::flacBlock;
using testing::FlacBlockType;
using testing::FlacPicture;
using testing::LastBlock;
using testing::vorbisCommentList;

// The failure message, or "" on success; tags receives the values on success.
std::string read(std::string_view bytes, TrackTags* tags = nullptr) {
    // The span is only a view of the caller's characters. A temporary passed by a test, such as
    // the result of buildFlac, lives until the call has returned, which is long enough here.
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(bytes)));
    auto r = readTrackTags(stream);
    if (!r) return r.error().message;
    // Written on success only: after a failure the caller's object still has the values it had
    // before.
    if (tags != nullptr) *tags = *r;
    return "";
}

std::string streamInfo() {
    // The block is marked as not the last one, so the result is no complete file by itself. A test
    // has to append further blocks and mark the final one with LastBlock::kYes.
    return "fLaC" +
           flacBlock(FlacBlockType::kStreamInfo, testing::flacStreamInfo(), LastBlock::kNo);
}

TEST(Flac, SignatureIsChecked) {
    // Only the four signature bytes are exchanged; everything behind them stays valid, so nothing
    // else can cause the failure.
    const std::string bytes = "fLaX" + buildFlac({}).substr(4);
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(bytes)));
    // Calls the FLAC reader directly, where the helper above goes through readTrackTags.
    const auto r = tagsFromFlac(stream);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "not a FLAC file");
}

TEST(Flac, ReadsTheCommentBlockAndSucceedsWithoutOne) {
    TrackTags tags;
    ASSERT_EQ(read(buildFlac({.comments = {"TITLE=t", "ARTIST=a"}, .audioBytes = 1000}), &tags),
              "");
    EXPECT_EQ(tags.Title, "t");
    EXPECT_EQ(tags.Artist, "a");
    ASSERT_EQ(read(buildFlac({.commentBlock = false, .paddingBytes = 10}), &tags), "");
    // The same object held "t" and "a" from the first file, so this also shows that a file without
    // comments yields empty values and not the earlier ones.
    EXPECT_EQ(tags, TrackTags{});
}

TEST(Flac, CommentFailuresFailTheFile) {
    // A comment without "=" is no failure: it is passed over.
    TrackTags tags;
    EXPECT_EQ(read(buildFlac({.comments = {"TITLE=t", "NOEQUALS", "ARTIST=a"}}), &tags), "");
    EXPECT_EQ(tags.Title, "t");
    EXPECT_EQ(tags.Artist, "a");
    // The character * is not in the Base64 alphabet. Unlike a comment without "=", an undecodable
    // picture fails the whole file, even though the tags have no use for it here.
    EXPECT_EQ(read(buildFlac({.comments = {"METADATA_BLOCK_PICTURE=*"}})),
              "metadata_block_picture is not Base64");
}

TEST(Flac, PictureTypeLowByteMustBeZeroToTwenty) {
    struct Case {
        uint32_t type;
        std::string failure;
    };
    // The check takes type & 0xFF, and the message shows that value. 0xFFFFFF14 gives 0x14, which
    // is 20 and passes; 0x115 gives 0x15, which is 21 and fails.
    const Case cases[] = {
        {0, ""},
        {3, ""},
        {20, ""},
        {0x100, ""},  // only the low byte is looked at
        {0xFFFFFF14, ""},
        {21, "picture type 21 out of range"},
        {0xFF, "picture type 255 out of range"},
        {0x115, "picture type 21 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FlacPicture picture;
        picture.type = c.type;
        EXPECT_EQ(read(buildFlac({.comments = {"TITLE=t"}, .picture = picture})), c.failure);
    }
}

TEST(Flac, PictureFieldsRunningShortFail) {
    FlacPicture picture;
    picture.mime = "image/jpeg";
    picture.description = "front";
    picture.data = std::string(100, 'j');
    // The picture block is the last one: every cut inside it runs short.
    const std::string whole = buildFlac({.comments = {"TITLE=t"}, .picture = picture});
    // By the FLAC layout this is 147 bytes: 32 for the eight numeric fields, 10 for the MIME type,
    // 5 for the description and 100 for the data.
    const size_t pictureSize = testing::flacPictureStructure(picture).size();
    ASSERT_EQ(read(whole), "");
    // Steps of 7 place cuts in the numeric fields, both texts and the data. With keep at 0 the
    // file ends right behind the picture's block header.
    for (size_t keep = 0; keep < pictureSize; keep += 7) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(read(whole.substr(0, whole.size() - pictureSize + keep)),
                  "unexpected end of file");
    }
    // A data length beyond the end of the file.
    std::string longer = whole;
    // The 100 data bytes end the file, so the byte before them is the lowest of the big-endian
    // data length. It changes from 100 to 127, which is 27 bytes more than the file has.
    longer[longer.size() - 100 - 1] = '\x7f';
    EXPECT_EQ(read(longer), "unexpected end of file");
}

TEST(Flac, OtherBlocksArePassedOverWithoutBeingRead) {
    const std::string file =
        streamInfo() +
        flacBlock(FlacBlockType::kPadding, std::string(1 << 20, '\0'), LastBlock::kNo) +
        flacBlock(FlacBlockType::kApplication, "abcdxyz", LastBlock::kNo) +
        flacBlock(FlacBlockType::kSeekTable, std::string(18, 'S'), LastBlock::kNo) +
        flacBlock(FlacBlockType::kCueSheet, "cue", LastBlock::kNo) +
        flacBlock(127, "invalid type", LastBlock::kNo) +
        flacBlock(FlacBlockType::kVorbisComment, vorbisCommentList({"TITLE=after padding"}),
                  LastBlock::kYes);
    // The stream is made here and not through read() because the test needs its byte count
    // afterwards.
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(file)));
    const auto tags = readTrackTags(stream);
    ASSERT_TRUE(tags) << tags.error().message;
    EXPECT_EQ(tags->Title, "after padding");
    // The padding alone is 1 MiB, so a count below 1000 shows that blocks are skipped without
    // fetching their contents.
    EXPECT_LT(stream.bytesRead(), 1000u);
}

TEST(Flac, SeveralCommentBlocksFeedOneMap) {
    // Field names are matched without regard to case, so the later "title" replaces the earlier
    // TITLE, while ARTIST stays because the second block does not mention it.
    const std::string file =
        streamInfo() +
        flacBlock(FlacBlockType::kVorbisComment, vorbisCommentList({"TITLE=one", "ARTIST=a"}),
                  LastBlock::kNo) +
        flacBlock(FlacBlockType::kVorbisComment, vorbisCommentList({"title=two"}), LastBlock::kYes);
    TrackTags tags;
    ASSERT_EQ(read(file, &tags), "");
    EXPECT_EQ(tags.Title, "two");
    EXPECT_EQ(tags.Artist, "a");
}

TEST(Flac, CommentStructureLengthsCountNotTheBlockLength) {
    // The block header claims 0 bytes; the structure follows and is read by its own lengths,
    // and the next block header is looked for right behind it.
    std::string comment = flacBlock(FlacBlockType::kVorbisComment, "", LastBlock::kNo) +
                          vorbisCommentList({"TITLE=own lengths"});
    // If the claimed length of 0 were believed, the first bytes of the comment list would be taken
    // for the next block header. The padding block at the end checks that reading goes on at the
    // right place.
    const std::string file =
        streamInfo() + comment + flacBlock(FlacBlockType::kPadding, "pad", LastBlock::kYes);
    TrackTags tags;
    ASSERT_EQ(read(file, &tags), "");
    EXPECT_EQ(tags.Title, "own lengths");
}

TEST(Flac, EndOfFileBeforeTheLastBlockFails) {
    // The last block present is not marked as the last, so the reader expects another header where
    // the file ends. The title already read does not save the file.
    const std::string unfinished =
        streamInfo() +
        flacBlock(FlacBlockType::kVorbisComment, vorbisCommentList({"TITLE=t"}), LastBlock::kNo);
    EXPECT_EQ(read(unfinished), "unexpected end of file");
    // A block header cut short, and a block whose length runs past the end.
    EXPECT_EQ(read(unfinished + "\x81\x00"), "unexpected end of file");
    // The four bytes are a padding header with the length 0xFFFFFF, or 16,777,215 bytes, and none
    // of them follow. Skipping a block therefore has to notice the end of the file as well.
    EXPECT_EQ(read(unfinished + flacBlock(FlacBlockType::kPadding, "", LastBlock::kNo) +
                   "\x01\xff\xff\xff"),
              "unexpected end of file");
    // Twenty bytes are the signature, the 4-byte block header and 12 of the 34 bytes of the stream
    // information.
    EXPECT_EQ(read(streamInfo().substr(0, 20)), "unexpected end of file");
}

// 20 MB of audio behind the metadata: only the blocks are read, the picture data passed over.
TEST(Flac, LargeFileIsReadOnlyUpToItsMetadata) {
    testing::TempDir dir;
    FlacPicture cover;
    cover.data = std::string(200 * 1024, 'p');
    const std::string file = buildFlac({.comments = {"TITLE=big", "ARTIST=a"},
                                        .picture = cover,
                                        .paddingBytes = 8192,
                                        .audioBytes = 20 * 1000 * 1000});
    // Uses a file on disk where the other tests read from memory, so the count covers what is
    // fetched from a real file.
    testing::writeFile(dir / "big.flac", file);
    const testing::FileTags read = testing::readTagsFromFile(dir / "big.flac");
    ASSERT_TRUE(read.tags) << read.tags.error().message;
    EXPECT_EQ(read.tags->Title, "big");
    // The bound is given in stream buffers, so it moves along if kBufferSize changes.
    EXPECT_LE(read.bytesRead, 4 * ByteStream::kBufferSize);
}

}  // namespace
}  // namespace shelver::metadata
