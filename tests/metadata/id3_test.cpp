/*
 * Builds ID3v2, ID3v1 and DSF files as byte strings in memory and checks what the tag readers make
 * of them. Three small helpers wrap a string in a fresh memory stream and hand it to one reader,
 * so no stream position carries over from case to case. The tests then compare either the tags
 * read, often as a whole TrackTags value so that a stray field fails too, or the exact failure
 * text, fetched through failureOf. Most rules stand in tables of named cases, where a new rule is
 * a new row with its bytes and expected outcome.
 */
#include "metadata/id3.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/id3_builder.h"
#include "fixtures/sample_track.h"
#include "fixtures/track_tags_printer.h"

namespace shelver::metadata {
namespace {

using namespace std::string_literals;
using testing::buildDsf;
using testing::buildId3v1;
using testing::buildId3v2;
using testing::Id3Frame;
using testing::Id3v1Tag;
using testing::Id3v2Tag;
using testing::rawFrame;
using testing::textFrame;

using testing::bytesOf;

// A fresh stream begins at the first byte, where the ID3v2 tag must stand. What a case appends
// behind the tag, or cuts off, decides what the reader meets when it runs on.
Result<TrackTags> readId3v2(const std::string& file) {
    ByteStream stream = ByteStream::overMemory(bytesOf(file));
    return tagsFromId3v2(stream);
}

// The tag is looked for in the last 128 bytes, so here a case puts audio before the tag; even one
// byte behind it hides it.
Result<TrackTags> readId3v1(const std::string& file) {
    ByteStream stream = ByteStream::overMemory(bytesOf(file));
    return tagsFromId3v1(stream);
}

// The reader finds its ID3v2 tag through the metadata offset in the DSD header, so the tag stands
// behind the audio instead of at the start.
Result<TrackTags> readDsf(const std::string& file) {
    ByteStream stream = ByteStream::overMemory(bytesOf(file));
    return tagsFromDsf(stream);
}

// A success gives a fixed text instead of asking for an error that is not there, so a case that
// wrongly succeeds shows up as a plain mismatch of strings.
std::string failureOf(const Result<TrackTags>& r) {
    return r ? "(no failure)" : r.error().message;
}

// The wider text adds U+4E00, three bytes in UTF-8, and U+1F3B5, which needs a surrogate pair in
// UTF-16. Latin-1 can hold neither, so encoding 0 gets the text whose one special letter is
// U+00E9.
TrackTags fullValues(bool latin1Only) {
    return testing::sampleTrackTags(latin1Only ? "Caf\xC3\xA9"
                                               : "Caf\xC3\xA9 \xE4\xB8\x80 \xF0\x9F\x8E\xB5");
}

// The encoding bytes are 0 for Latin-1, 1 for UTF-16 with a byte order mark, 2 for big-endian
// UTF-16 and 3 for UTF-8. ID3v2.2 and ID3v2.3 define just the first two, yet the reader must take
// all four in every version: 3 versions by 4 encodings make 12 files.
TEST(TagsFromId3v2, EveryVersionAndEncoding) {
    for (const int version : {2, 3, 4}) {
        for (const uint8_t encoding : {0, 1, 2, 3}) {
            SCOPED_TRACE("ID3v2." + std::to_string(version) + " encoding " +
                         std::to_string(encoding));
            const TrackTags values = fullValues(encoding == 0);
            const std::string file = testing::buildMp3(
                buildId3v2(testing::tagWithValues(version, values, encoding)), 2000);
            const auto tags = readId3v2(file);
            ASSERT_TRUE(tags) << tags.error().message;
            EXPECT_EQ(*tags, values);
        }
    }
}

// Sets the flag byte alone. The fields that a flag announces are not added, so the caller must put
// them at the front of the frame's content.
Id3Frame flagged(Id3Frame f, uint8_t format) {
    f.formatFlags = format;
    return f;
}

// Each tag here must be read without failure; what differs is which frames count and how their
// text becomes a value.
TEST(TagsFromId3v2, ValueRules) {
    struct Case {
        const char* what;
        Id3v2Tag tag;
        TrackTags expected;
    };
    auto titled = [](std::string title) {
        TrackTags t;
        t.Title = std::move(title);
        return t;
    };
    TrackTags christian;
    christian.Genre = "Christian Rock ";
    // Left at its defaults, so it also serves the cases in which no field at all may be filled,
    // such as TXXX.
    TrackTags noYear;
    TrackTags datedYear;
    datedYear.Year = 2004;
    TrackTags ab;
    ab.Artist = "AB";
    // Two rows look alike but differ. With flag 0x01 the four zero bytes are the length field,
    // which leaves empty text: the title is "" and, as the first TIT2, it still keeps "late" out.
    // A frame whose stored size is 0 is taken as padding instead, so the TPE1 behind it is never
    // reached.
    const Case cases[] = {
        {"first frame of an identifier wins",
         {3, {textFrame("TIT2", 0, "One"), textFrame("TIT2", 0, "Two")}},
         titled("One")},
        {"NUL-separated values run together", {4, {textFrame("TPE1", 3, "A\0B"s)}}, ab},
        {"genre reference keeps the trailing blank",
         {3, {textFrame("TCON", 0, "(141)")}},
         christian},
        {"ID3v2.4 does not read TYER", {4, {textFrame("TYER", 3, "2004")}}, noYear},
        {"ID3v2.3 does not read TDRC", {3, {textFrame("TDRC", 0, "2004")}}, noYear},
        {"TDRC calendar date", {4, {textFrame("TDRC", 3, "2004-05-06")}}, datedYear},
        {"TDRC date and time is no year", {4, {textFrame("TDRC", 3, "2004-05-06T10:00")}}, noYear},
        {"TXXX is not consulted", {3, {textFrame("TXXX", 0, "TITLE\0X"s)}}, noYear},
        {"ID3v2.2 frames", {2, {textFrame("TT2", 0, "Two")}}, titled("Two")},
        {"ID3v2.2 identifiers in ID3v2.3 mean nothing", {3, {textFrame("TT2 ", 0, "x")}}, noYear},
        {"empty text frame",
         {4, {flagged(rawFrame("TIT2", "\0\0\0\0"s), 0x01), textFrame("TIT2", 0, "late")}},
         titled("")},
        {"size 0 ends the frames",
         {3, {rawFrame("TIT2", ""), textFrame("TPE1", 0, "lost")}},
         titled("")},
        {"unknown frames are passed over",
         {4, {rawFrame("XYZW", "\x01\x02\x03"), textFrame("TIT2", 3, "T")}},
         titled("T")},
        {"URL frames never fail",
         {3, {rawFrame("WOAR", "\x01\xFF\x00"s), textFrame("TIT2", 0, "T")}},
         titled("T")},
        {"WXXX without terminator",
         {3,
          {rawFrame("WXXX",
                    "\x01\xFF\xFE"
                    "a\0"s),
           textFrame("TIT2", 0, "T")}},
         titled("T")},
        {"COMM without terminator takes the rest as description",
         {3,
          {rawFrame("COMM",
                    "\x01"
                    "eng\xFF\xFE"
                    "a\0"s),
           textFrame("TIT2", 0, "T")}},
         titled("T")},
        {"UFID with owner end",
         {3, {rawFrame("UFID", "owner\0id"s), textFrame("TIT2", 0, "T")}},
         titled("T")},
        // 58 00 00 4E is "X一": the description ends at the aligned 00 00 after it.
        {"UTF-16 description with a zero byte pair across characters",
         {3,
          {rawFrame("APIC",
                    "\x01image/png\0\x03\xFF\xFE"
                    "X\0\0\x4E\0\0"
                    "PNGDATA"s),
           textFrame("TIT2", 0, "T")}},
         titled("T")},
        {"PIC with a terminated description",
         {2,
          {rawFrame("PIC",
                    "\x00JPG\x03"
                    "desc\0data"s),
           textFrame("TT2", 0, "T")}},
         titled("T")},
        {"ID3v2.2 compression flag is ignored",
         {2, {textFrame("TT2", 0, "T")}, 0, 0x40},
         titled("T")},
        {"padding behind the frames", {4, {textFrame("TIT2", 3, "T")}, 500}, titled("T")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tags = readId3v2(buildId3v2(c.tag) + testing::fakeMpegAudio(600));
        ASSERT_TRUE(tags) << tags.error().message;
        // Comparing the whole value also catches text that lands in the wrong field, which a look
        // at the title alone would miss.
        EXPECT_EQ(*tags, c.expected);
    }
}

// A good title stands before the bad frame in most rows. The reader must still report the failure
// and not hand back the title it has already read.
TEST(TagsFromId3v2, FailuresFailTheWholeTag) {
    // ID3v2.2 identifiers have three characters and later ones four, so the title's identifier
    // follows the version; `bad` must be named to match.
    auto withTitle = [](int version, Id3Frame bad) {
        const char* title = version == 2 ? "TT2" : "TIT2";
        return Id3v2Tag{version, {textFrame(title, 0, "Sound"), std::move(bad)}};
    };
    struct Case {
        const char* what;
        std::string file;
        std::string failure;
    };
    const std::string odd = "UTF-16 text with an odd number of bytes";
    // The frames are valid ID3v2.3 (a zero encoding byte, then "A"), so the version number,
    // changed afterwards, is the one thing left to fail on.
    Id3v2Tag version5 = withTitle(3, rawFrame("TALB", "\0A"s));
    version5.version = 5;
    Id3v2Tag version1 = version5;
    version1.version = 1;
    // The sizes are chosen to miss by one. In ID3v2.3, flag 0x80 takes 4 bytes and 0x40 takes 1,
    // so "abc" is short for 0x80 and "abcd" for 0xC0. In ID3v2.4, 0x01 takes 4 and 0x04 takes 1,
    // so "abcd" is short for 0x05. The cut at 30 bytes leaves the 10-byte tag header, the 16-byte
    // title frame and 4 of the next frame header's 10 bytes.
    const Case cases[] = {
        {"odd UTF-16 comment",
         buildId3v2(withTitle(3, rawFrame("COMM",
                                          "\x01"
                                          "eng\xFF\xFE"
                                          "a\0\0\0bcd"s))),
         odd},
        {"odd UTF-16 text",
         buildId3v2(withTitle(4, rawFrame("TPE1",
                                          "\x01\xFF\xFE"
                                          "abc"s))),
         odd},
        {"odd UTF-16 TXXX description",
         buildId3v2(withTitle(3, rawFrame("TXXX",
                                          "\x02"
                                          "abc"s))),
         odd},
        {"odd UTF-16 TXXX text",
         buildId3v2(withTitle(3, rawFrame("TXXX",
                                          "\x02\0a\0\0"
                                          "abc"s))),
         odd},
        {"odd UTF-16 WXXX description",
         buildId3v2(withTitle(3, rawFrame("WXXX",
                                          "\x02"
                                          "abc"s))),
         odd},
        // A frame of size 0 is padding, so empty contents come from flag fields alone.
        {"empty TXXX", buildId3v2(withTitle(4, flagged(rawFrame("TXXX", "\0\0\0\0"s), 0x01))),
         "empty user text frame"},
        {"empty WXXX", buildId3v2(withTitle(3, flagged(rawFrame("WXXX", "\0\0\0\0"s), 0x80))),
         "empty user URL frame"},
        {"empty APIC", buildId3v2(withTitle(3, flagged(rawFrame("APIC", "\x80"s), 0x40))),
         "empty picture frame"},
        {"UFID without owner end", buildId3v2(withTitle(3, rawFrame("UFID", "owner"))),
         "unique identifier without owner end"},
        {"UFI without owner end", buildId3v2(withTitle(2, rawFrame("UFI", "owner"))),
         "unique identifier without owner end"},
        {"COMM shorter than 4 bytes", buildId3v2(withTitle(3, rawFrame("COMM", "\0en"s))),
         "comment frame shorter than 4 bytes"},
        {"ULT shorter than 4 bytes", buildId3v2(withTitle(2, rawFrame("ULT", "\0"s))),
         "comment frame shorter than 4 bytes"},
        {"APIC without MIME end", buildId3v2(withTitle(3, rawFrame("APIC", "\0image/png"s))),
         "picture MIME type without terminator"},
        {"APIC ends after MIME type", buildId3v2(withTitle(3, rawFrame("APIC", "\0image/png\0"s))),
         "picture frame ends after its MIME type"},
        {"APIC description without terminator",
         buildId3v2(withTitle(3, rawFrame("APIC",
                                          "\0image/png\0\x03"
                                          "desc"s))),
         "picture description without terminator"},
        {"APIC UTF-16 terminator at odd offset only",
         buildId3v2(withTitle(3, rawFrame("APIC",
                                          "\x01image/png\0\x03\xFF\xFE"
                                          "a\0\0"s))),
         "picture description without terminator"},
        {"PIC shorter than 5 bytes", buildId3v2(withTitle(2, rawFrame("PIC", "\0JPG"s))),
         "picture frame shorter than 5 bytes"},
        {"PIC description without terminator",
         buildId3v2(withTitle(2, rawFrame("PIC",
                                          "\0JPG\x03"
                                          "desc"s))),
         "picture description without terminator"},
        {"ID3v2.3 compressed frame too small",
         buildId3v2(withTitle(3, flagged(rawFrame("TALB", "abc"), 0x80))),
         "frame too small for its flags"},
        {"ID3v2.3 compressed and encrypted frame too small",
         buildId3v2(withTitle(3, flagged(rawFrame("TALB", "abcd"), 0xC0))),
         "frame too small for its flags"},
        {"ID3v2.4 data length indicator too small",
         buildId3v2(withTitle(4, flagged(rawFrame("TALB", "abc"), 0x01))),
         "frame too small for its flags"},
        {"ID3v2.4 encryption and data length too small",
         buildId3v2(withTitle(4, flagged(rawFrame("TALB", "abcd"), 0x05))),
         "frame too small for its flags"},
        {"ID3v2.4 compression without data length indicator",
         buildId3v2(withTitle(4, flagged(rawFrame("TALB", "abcdefgh"), 0x08))),
         "compressed frame without data length indicator"},
        {"wrong signature", "ID4\x03" + buildId3v2(withTitle(3, rawFrame("TALB", ""))).substr(4),
         "no ID3v2 signature"},
        {"version 5", buildId3v2(version5), "unsupported ID3v2 version 5"},
        {"version 1", buildId3v2(version1), "unsupported ID3v2 version 1"},
        {"header cut short", "ID3\x03\0\0\0\0"s, "unexpected end of file"},
        {"frame header cut short",
         buildId3v2(withTitle(3, rawFrame("TALB", "\0abc"s))).substr(0, 30),
         "unexpected end of file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(readId3v2(c.file)), c.failure) << c.what;
    }
}

TEST(TagsFromId3v2, FramesRunningPastTheTagsEnd) {
    // A known identifier is read on into the bytes behind the tag; an unknown
    // one ends the frames.
    Id3Frame longTitle = rawFrame("TIT2", "\0Ti"s);
    // Six bytes are the encoding byte and "Title", but the frame holds three, "\0Ti". The missing
    // "tle" has to come from behind the tag.
    longTitle.declaredSize = 6;
    Id3v2Tag known{3, {textFrame("TPE1", 0, "Artist"), longTitle}};
    const std::string tag = buildId3v2(known);
    const auto pastEnd = readId3v2(tag + "tle" + testing::fakeMpegAudio(100));
    ASSERT_TRUE(pastEnd) << pastEnd.error().message;
    EXPECT_EQ(pastEnd->Title, "Title");
    EXPECT_EQ(pastEnd->Artist, "Artist");

    // With "tl" one byte of the declared six is missing, and there the file ends.
    EXPECT_EQ(failureOf(readId3v2(tag + "tl")), "unexpected end of file");

    Id3Frame unknown = rawFrame("XXXX", "ab");
    // Far more than the tag or the file holds. The reader must neither fail nor go on to the TIT2
    // behind it, so the artist stays and the title is empty.
    unknown.declaredSize = 5000;
    const auto stopped = readId3v2(
        buildId3v2({3, {textFrame("TPE1", 0, "Artist"), unknown, textFrame("TIT2", 0, "x")}}));
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_EQ(stopped->Artist, "Artist");
    EXPECT_EQ(stopped->Title, "");
}

// Flag fields are cut from the front of the content, and the next byte is then the encoding byte.
// Cutting one byte too many or too few would shift that byte and spoil the title.
TEST(TagsFromId3v2, FormatFlags) {
    struct Case {
        const char* what;
        int version;
        uint8_t format;
        std::string content;  // flag fields, then the frame data
        std::string title;
    };
    // Compressed frames are not inflated: the text behind the fields is taken as it stands. The
    // size field is not held against the data either, since 9 is declared for the 6 bytes of
    // encoding and "Title". With 0xC0 five bytes go, four of size and one of method.
    const Case cases[] = {
        {"ID3v2.3 decompressed size removed, data as stored", 3, 0x80, "\0\0\0\x09\x00Title"s,
         "Title"},
        {"ID3v2.3 encryption method removed", 3, 0x40, "\x80\x00Title"s, "Title"},
        {"ID3v2.3 size, then method", 3, 0xC0, "\0\0\0\x09\x80\x00Title"s, "Title"},
        // The group byte stays and is taken as the encoding byte.
        {"ID3v2.3 grouping not acted on", 3, 0x20, "\x00\x03Title"s, "\x03Title"},
        {"ID3v2.4 data length indicator removed", 4, 0x01, "\0\0\0\x06\x03Title"s, "Title"},
        {"ID3v2.4 compressed with data length", 4, 0x09, "\0\0\0\x06\x03Title"s, "Title"},
        {"ID3v2.4 encryption method removed", 4, 0x04, "\x80\x03Title"s, "Title"},
        {"ID3v2.4 grouping not acted on", 4, 0x40, "\x00\x03Title"s, "\x03Title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Id3Frame f = rawFrame("TIT2", c.content);
        f.formatFlags = c.format;
        const auto tags = readId3v2(buildId3v2({c.version, {f}}));
        ASSERT_TRUE(tags) << tags.error().message;
        EXPECT_EQ(tags->Title, c.title);
    }
    // A frame's own unsynchronisation is not undone: FF 00 E0 stays three bytes.
    Id3Frame f = rawFrame("TIT2", "\x02\xFF\x00\xE0"s);
    // Undone, FF 00 E0 would shrink to FF E0, an even two bytes, and the odd-length failure
    // expected below would not occur.
    f.formatFlags = 0x02;
    EXPECT_EQ(failureOf(readId3v2(buildId3v2({4, {f}}))),
              "UTF-16 text with an odd number of bytes");
}

// Unsynchronisation puts a zero byte behind an FF that could pass for the start of an MPEG frame;
// the reader must take those zeros out before it interprets the contents.
TEST(TagsFromId3v2, UnsynchronisationOfTheWholeTag) {
    for (const int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        const char* title = version == 2 ? "TT2" : "TIT2";
        const char* picture = version == 2 ? "PIC" : "APIC";
        const std::string pictureContent =
            version == 2 ? "\0PNG\x03\0\xFF\xFF\xE0\xFF"s : "\0image/png\0\x03\0\xFF\xFF\xE0\xFF"s;
        // The picture comes first on purpose: if the zeros inserted into it were miscounted while
        // passing over it, the title frame behind would be missed.
        Id3v2Tag tag{version,
                     {rawFrame(picture, pictureContent), rawFrame(title, "\x01\xFF\xFE\xE0\xFF"s)},
                     20};
        tag.unsynchronise = true;
        const std::string bytes = buildId3v2(tag);
        // Without this check the test could pass on a tag stored plainly, and prove nothing about
        // undoing the scheme.
        ASSERT_NE(bytes.find("\xFF\x00\xE0"s), std::string::npos);  // the scheme was applied
        const auto tags = readId3v2(bytes + testing::fakeMpegAudio(100));
        ASSERT_TRUE(tags) << tags.error().message;
        EXPECT_EQ(tags->Title, "\xEF\xBF\xA0");  // U+FFE0 from FF FE E0 FF
    }
}

TEST(TagsFromId3v2, ExtendedHeaderIsSkipped) {
    Id3v2Tag v3{3, {textFrame("TIT2", 0, "T")}};
    // In ID3v2.3 the size leaves out its own four bytes: 6 here means 4 + 6 = 10 bytes to skip.
    v3.extendedHeader = "\0\0\0\x06\0\0\0\0\0\0"s;
    Id3v2Tag v4{4, {textFrame("TIT2", 3, "T")}};
    // In ID3v2.4 the size counts itself, so the same 6 means six bytes in all. Treating both
    // versions alike would lose the first frame in one of them.
    v4.extendedHeader = "\0\0\0\x06\x01\0"s;
    for (const Id3v2Tag& tag : {v3, v4}) {
        const auto tags = readId3v2(buildId3v2(tag));
        ASSERT_TRUE(tags) << tags.error().message;
        EXPECT_EQ(tags->Title, "T");
    }
    Id3v2Tag tooSmall = v4;
    // Three is less than the four bytes of the size field that the number has to include.
    tooSmall.extendedHeader = "\0\0\0\x03\x01\0"s;
    EXPECT_EQ(failureOf(readId3v2(buildId3v2(tooSmall))), "extended header too small");
    Id3v2Tag tooLarge = v3;
    // The extended header takes 10 bytes, but the tag now claims to hold 8.
    tooLarge.declaredSize = 8;
    EXPECT_EQ(failureOf(readId3v2(buildId3v2(tooLarge))), "extended header larger than the tag");
    // Sixteen bytes are the tag header's 10 and the first 6 of the extended header's 10.
    EXPECT_EQ(failureOf(readId3v2(buildId3v2(v3).substr(0, 16))), "unexpected end of file");
}

// Blanks and NULs are trimmed at both ends of a field, while a NUL inside stays, as in "Al\0bum".
TEST(TagsFromId3v1, Fields) {
    Id3v1Tag v1;
    v1.title = "  Caf\xE9 \0\0"s;
    v1.artist = "\0\0 Artist"s;
    v1.album = "Al\0bum"s;
    v1.year = "1999";
    v1.comment = "comment";
    v1.track = 7;
    v1.genre = 17;
    const auto tags = readId3v1(testing::fakeMpegAudio(1000) + buildId3v1(v1));
    ASSERT_TRUE(tags) << tags.error().message;
    TrackTags expected;
    expected.Title = "Caf\xE9";  // Latin-1 bytes as stored
    expected.Artist = "Artist";
    expected.Album = "Al\0bum"s;
    expected.Year = 1999;
    expected.Track = 7;
    expected.Genre = "Rock";
    EXPECT_EQ(*tags, expected);
}

TEST(TagsFromId3v1, GenreTrackAndYearRules) {
    struct Case {
        const char* what;
        std::string tag;
        std::string genre;
        int64_t track, year;
    };
    // Starts from the builder's default tag and applies one change, so each row differs from the
    // "genre 255" row in a single respect.
    auto with = [](auto change) {
        Id3v1Tag v1;
        change(v1);
        return buildId3v1(v1);
    };
    std::string commentByte28 = with([](Id3v1Tag& t) { t.track = 5; });
    // The comment starts at offset 97, after 3 bytes of signature, three fields of 30 and 4 of
    // year. Its byte 28, at 125, must be zero for byte 126 to be a track number; with 'x' there
    // the 5 belongs to the comment and the track is 0.
    commentByte28[97 + 28] = 'x';
    // A zeroed tag still has a genre, because number 0 is Blues. Track 255 shows that the byte is
    // unsigned, and " 98 " gives 98 with no century added. Number 126 has no name here, although
    // an ID3v2 reference such as (141) does.
    const Case cases[] = {
        {"all zero", "TAG" + std::string(125, '\0'), "Blues", 0, 0},
        {"genre 255", with([](Id3v1Tag&) {}), "", 0, 0},
        {"genre 126", with([](Id3v1Tag& t) { t.genre = 126; }), "", 0, 0},
        {"genre 67", with([](Id3v1Tag& t) { t.genre = 67; }), "Psychadelic", 0, 0},
        {"genre 123", with([](Id3v1Tag& t) { t.genre = 123; }), "Acapella", 0, 0},
        {"track 255", with([](Id3v1Tag& t) { t.track = 255; }), "", 255, 0},
        {"comment byte 28 not zero", commentByte28, "", 0, 0},
        {"year with blanks", with([](Id3v1Tag& t) { t.year = " 98 "; }), "", 0, 98},
        {"year not a number", with([](Id3v1Tag& t) { t.year = "19x9"; }), "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tags = readId3v1(c.tag);
        ASSERT_TRUE(tags) << tags.error().message;
        EXPECT_EQ(tags->Genre, c.genre);
        EXPECT_EQ(tags->Track, c.track);
        EXPECT_EQ(tags->Year, c.year);
    }
}

// The signature must stand exactly 128 bytes before the end. The three inputs have no signature,
// one byte too many behind the tag, and 127 bytes in all.
TEST(TagsFromId3v1, MissingTag) {
    EXPECT_EQ(failureOf(readId3v1(std::string(128, 'x'))), kNoId3v1Tag);
    EXPECT_EQ(failureOf(readId3v1(buildId3v1({}) + "x")), kNoId3v1Tag);
    EXPECT_EQ(failureOf(readId3v1(buildId3v1({}).substr(1))), kNoId3v1Tag);
}

TEST(TagsFromDsf, ReadsTheTagTheHeaderNames) {
    const TrackTags values = fullValues(true);
    const auto tags = readDsf(buildDsf(buildId3v2(testing::tagWithValues(3, values)), 5000));
    ASSERT_TRUE(tags) << tags.error().message;
    EXPECT_EQ(*tags, values);

    EXPECT_EQ(failureOf(readDsf(buildDsf("", 5000))), "no ID3v2 signature");
    std::string beyond = buildDsf(buildId3v2(testing::tagWithValues(3, values)), 100);
    // The offset is a little-endian 64-bit number in bytes 20 to 27, so this is its highest byte;
    // 7F leaves the sign bit clear, and the value is huge but not negative.
    beyond[27] = '\x7F';  // metadata offset far behind the end
    EXPECT_EQ(failureOf(readDsf(beyond)), "unexpected end of file");
    // The bad offset is still in place, so this also shows that the signature is judged before the
    // offset is followed.
    EXPECT_EQ(failureOf(readDsf("DSF " + beyond.substr(4))), "no DSD signature");
    // Twenty-five bytes end inside the offset field, three bytes short of its end.
    EXPECT_EQ(failureOf(readDsf(beyond.substr(0, 25))), "unexpected end of file");
}

}  // namespace
}  // namespace shelver::metadata
