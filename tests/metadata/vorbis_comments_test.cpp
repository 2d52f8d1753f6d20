// The comment structure reader and the Base64 check of metadata_block_picture.
#include "metadata/vorbis_comments.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "fixtures/flac_builder.h"
#include "metadata/stream.h"
#include "metadata/vorbis_base64.h"

namespace shelver::metadata {
namespace {

using testing::FlacPicture;
using testing::vorbisCommentList;

// The failure message, or "" on success.
std::string parse(std::string_view bytes, CommentMap& comments) {
    // The stream works on a view of the caller's bytes, which must stay alive until parsing is
    // done.
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(bytes)));
    const Status s = parseCommentList(stream, comments);
    return s ? "" : s.error().message;
}

// For tests that care only about the outcome; the parsed comments are dropped.
std::string parse(std::string_view bytes) {
    CommentMap comments;
    return parse(bytes, comments);
}

TEST(ParseCommentList, ReadsExactlyTheStructure) {
    const std::string list = vorbisCommentList({"TITLE=t", "Artist=a", "ALBUM=x=y"}, "vendor");
    const std::string bytes = list + "trailing bytes are not read";
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(bytes)));
    CommentMap comments;
    ASSERT_TRUE(parseCommentList(stream, comments));
    // The position must stop right at the end of the list, because a container may have other data
    // behind it.
    EXPECT_EQ(stream.position(), list.size());
    EXPECT_EQ(comments.get("title"), "t");
    EXPECT_EQ(comments.get("artist"), "a");
    // Only the first equals sign separates key from value, so later ones belong to the value. The
    // lookups also show that the case of a key doesn't matter.
    EXPECT_EQ(comments.get("album"), "x=y");
}

TEST(ParseCommentList, FailsOnAShortReadAnywhere) {
    const std::string list = vorbisCommentList({"TITLE=t", "ARTIST=a"}, "vendor");
    // Every proper prefix runs short: vendor length, vendor, count, a length, a comment.
    for (size_t cut = 0; cut < list.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(parse(list.substr(0, cut)), "unexpected end of file");
    }
    EXPECT_EQ(parse(list), "");
}

TEST(ParseCommentList, LengthsLargerThanTheDataRunShort) {
    // As a 32-bit length this is 4,294,967,295, far beyond the few bytes that follow it in the
    // cases below.
    const std::string huge = "\xff\xff\xff\xff";
    EXPECT_EQ(parse(huge + "vendor"), "unexpected end of file");                    // vendor length
    // Four zero bytes make an empty vendor, so the huge value lands on the count; reading fails at
    // the first comment's missing length. The explicit size keeps the zeros, which would otherwise
    // end the literal.
    EXPECT_EQ(parse(std::string("\0\0\0\0", 4) + huge), "unexpected end of file");  // count
    // An empty vendor, then a little-endian count of 1, so the huge value becomes the length of a
    // comment with only seven bytes behind it.
    EXPECT_EQ(parse(std::string("\0\0\0\0\1\0\0\0", 8) + huge + "TITLE=x"),
              "unexpected end of file");  // comment length
}

TEST(ParseCommentList, CommentWithoutEqualsSignIsPassedOver) {
    struct Case {
        std::vector<std::string> comments;
        std::string_view title, artist;
    };
    const Case cases[] = {
        {{"TITLE"}, "", ""},
        {{""}, "", ""},
        {{"TITLE=fine", "ARTIST fine", "ARTIST=after"}, "fine", "after"},
        {{"encoded by some encoder", "TITLE=t"}, "t", ""},
        // A key is only ever looked for in a comment's first bytes: a long one is no key.
        {{std::string(300, 'k'), "TITLE=t"}, "t", ""},
        {{std::string(300, 'k') + "=v", "ARTIST=a"}, "", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.comments).substr(0, 60));
        CommentMap comments;
        const std::string list = vorbisCommentList(c.comments) + "trailing";
        ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(list)));
        ASSERT_TRUE(parseCommentList(stream, comments));
        // The appended "trailing" is 8 bytes long. A comment that is passed over must still be
        // consumed to its full length, or the next length would be read from the middle of its
        // text.
        EXPECT_EQ(stream.position(), list.size() - 8);
        EXPECT_EQ(comments.get("title"), c.title);
        EXPECT_EQ(comments.get("artist"), c.artist);
    }
}

TEST(ParseCommentList, PictureCommentMustBeBase64ButItsPictureMayBeDamaged) {
    FlacPicture typeTooHigh;
    // FLAC defines picture types 0 to 20, so this is the first value out of range.
    typeTooHigh.type = 21;
    // Ten bytes hold the type and the MIME length, 4 bytes each, and break off just after.
    const std::string damaged = testing::flacPictureStructure({}).substr(0, 10);
    struct Case {
        std::vector<std::string> comments;
        std::string failure;
    };
    // Only the encoding is judged here: a bad type or a cut-off structure passes as long as its
    // Base64 is sound. An empty value passes too, and so do line breaks, while three characters
    // without padding do not form a full group.
    const Case cases[] = {
        {{testing::pictureComment({})}, ""},
        {{testing::pictureComment(typeTooHigh)}, ""},
        {{"METADATA_BLOCK_PICTURE=" + testing::base64(damaged)}, ""},
        {{"METADATA_BLOCK_PICTURE="}, ""},
        {{"metadata_block_picture=AAAA\r\nAAAA\n"}, ""},
        {{"METADATA_BLOCK_PICTURE=not base64!"}, "metadata_block_picture is not Base64"},
        {{"METADATA_BLOCK_PICTURE=AAA"}, "metadata_block_picture is not Base64"},
        // The value that counts is the last one.
        {{"METADATA_BLOCK_PICTURE=@@@@", testing::pictureComment({})}, ""},
        {{testing::pictureComment({}), "METADATA_BLOCK_PICTURE=@@@@"},
         "metadata_block_picture is not Base64"},
    };
    for (const Case& c : cases) {
        // Cuts the trace to 40 characters, since an encoded picture would flood it; back() relies
        // on each case having at least one comment.
        SCOPED_TRACE(c.comments.back().substr(0, 40));
        EXPECT_EQ(parse(vorbisCommentList(c.comments)), c.failure);
    }
}

TEST(ParseCommentList, LaterListsFeedTheSameMap) {
    CommentMap comments;
    ASSERT_EQ(parse(vorbisCommentList({"TITLE=one", "ARTIST=a"}), comments), "");
    // The second list replaces the title but says nothing of the artist, so the artist from the
    // first must survive.
    ASSERT_EQ(parse(vorbisCommentList({"TITLE=two"}), comments), "");
    EXPECT_EQ(comments.get("title"), "two");
    EXPECT_EQ(comments.get("artist"), "a");
}

TEST(DecodeBase64, StandardAlphabetWithPaddingAndLineBreaks) {
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    // Line breaks are dropped wherever they fall, even inside a group or before its padding, so
    // the sixth text reads as TWFuTQ==. For TR==, T is 010011 and R is 010001: the first eight
    // bits make 01001101, "M", and the remaining 0001 is ignored. A single character before
    // padding carries six bits, too few for a byte, so T=== fails.
    const Case cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"+/+/", "\xfb\xff\xbf"},
        {"TW\r\nFu\nTQ\n==\r\n", "ManM"},
        {"\n", ""},
        {"TR==", "M"},  // unused bits need not be zero
        {"TQ", std::nullopt},
        {"TQ=", std::nullopt},
        {"T===", std::nullopt},
        {"====", std::nullopt},
        {"TQ=a", std::nullopt},
        {"TQ==TWFu", std::nullopt},  // nothing after the padding
        {"TWFu=", std::nullopt},
        {"-_-_", std::nullopt},  // the URL-safe alphabet is not standard
        {"TW Fu", std::nullopt},
        {"TW\tFu", std::nullopt},
        {std::string_view("TW\0u", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        // PrintToString escapes control characters, which keeps the line breaks, tab and zero byte
        // visible in the trace.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(decodeBase64(c.text), c.bytes);
    }
}

TEST(DecodeBase64, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (size_t n = 0; n <= 5; ++n) {
        SCOPED_TRACE(n);
        // Lengths 251 to 256 leave each remainder modulo 3 twice, covering no padding, one and two
        // equals signs. The longest one holds all 256 byte values.
        const std::string bytes = all.substr(0, 251 + n);
        EXPECT_EQ(decodeBase64(testing::base64(bytes)), bytes);
    }
}

}  // namespace
}  // namespace shelver::metadata
