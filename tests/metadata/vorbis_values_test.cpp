// The values that Vorbis comments give, read end to end from byte-built FLAC files.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fixtures/flac_builder.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::metadata {
namespace {

using testing::buildFlac;

// Every test below goes through here: the comments are packed into a FLAC file in memory and read
// by the same readTrackTags call, so the expectations cover the container as well as the values.
TrackTags tagsOf(const std::vector<std::string>& comments) {
    const std::string file = buildFlac({.comments = comments});
    // The span views the bytes without owning them, so file is a named local that outlives the
    // stream.
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(file)));
    auto tags = readTrackTags(stream);
    // An ASSERT cannot be used in a function that returns a value. A failed read is recorded here
    // and the caller goes on with empty tags.
    EXPECT_TRUE(tags) << tags.error().message;
    return tags.value_or(TrackTags{});
}

TEST(VorbisValues, EachFieldFromItsKey) {
    TrackTags want;
    want.Title = "Blue in Green";
    want.Album = "Kind of Blue";
    want.Artist = "Miles Davis";
    want.AlbumArtist = "Miles Davis Sextet";
    want.Composer = "Bill Evans";
    want.Genre = "Jazz";
    want.Year = 1959;
    want.Track = 3;
    want.TrackCount = 5;
    want.Disc = 1;
    want.DiscCount = 2;
    // The whole struct is compared, so a value that lands in a second field fails too. The last
    // two comments have keys that belong to no field and must leave no trace.
    EXPECT_EQ(tagsOf({"TITLE=Blue in Green", "ALBUM=Kind of Blue", "ARTIST=Miles Davis",
                      "ALBUMARTIST=Miles Davis Sextet", "COMPOSER=Bill Evans", "GENRE=Jazz",
                      "DATE=1959-08-17", "TRACKNUMBER=3", "TRACKTOTAL=5", "DISCNUMBER=1",
                      "DISCTOTAL=2", "COMMENT=ignored", "ENCODER=ignored"}),
              want);
}

// A file without comments is a successful read, not an error.
TEST(VorbisValues, EmptyCommentListGivesEmptyValues) {
    EXPECT_EQ(tagsOf({}), TrackTags{});
}

TEST(VorbisValues, TextsAreTheStoredBytes) {
    struct Case {
        std::vector<std::string> comments;
        std::string title;
    };
    // Bytes that are not UTF-8 come through unchanged, and a comment with an empty key is passed
    // over without spoiling the one after it.
    const Case cases[] = {
        {{"TITLE=first", "TITLE=second"}, "second"},  // the last one counts
        {{"TITLE=a=b=c"}, "a=b=c"},                   // only the first "=" separates
        {{"TITLE=  padded \t"}, "  padded \t"},       // not trimmed
        {{"TITLE=\xff\xfe not UTF-8"}, "\xff\xfe not UTF-8"},
        {{"TITLE="}, ""},
        {{"=no key", "TITLE=x"}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comments.front());
        EXPECT_EQ(tagsOf(c.comments).Title, c.title);
    }
}

TEST(VorbisValues, KeysMatchWhateverTheirCaseAndNoOtherKeyIsRead) {
    struct Case {
        std::string comment;
        std::string albumArtist;
    };
    // Only letter case is forgiven. A space, an underscore or a plural "S" makes another key, and
    // a space before the "=" counts as part of the key.
    const Case cases[] = {
        {"ALBUMARTIST=A", "A"}, {"AlbumArtist=A", "A"}, {"albumartist=A", "A"},
        {"ALBUM ARTIST=A", ""}, {"ALBUM_ARTIST=A", ""}, {"ALBUMARTIST =A", ""},
        {"ALBUMARTISTS=A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(tagsOf({c.comment}).AlbumArtist, c.albumArtist);
    }
}

// Needs the Unicode simple lowercase tables: KELVIN SIGN lowers to "k", and LATIN CAPITAL
// LETTER I WITH DOT ABOVE to a plain "i".
TEST(VorbisValues, KeysAreLowerCasedByUnicodeRules) {
    // The sign takes three bytes in UTF-8 and its lower case one, so keys cannot be matched by
    // comparing byte lengths first.
    EXPECT_EQ(tagsOf({"TRAC\u212ANUMBER=7"}).Track, 7);
    // Simple lowercasing gives a single "i" here; full case mapping would add a combining dot, and
    // the key would no longer match.
    EXPECT_EQ(tagsOf({"T\u0130TLE=dotted"}).Title, "dotted");
}

TEST(VorbisValues, NumbersTakeParseDecimalValueEvenOnFailure) {
    struct Case {
        std::vector<std::string> comments;
        int64_t track, trackCount, disc, discCount;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Text that is not a whole decimal number gives 0, so "3/12" is not split and sets neither the
    // number nor the count. A sign is accepted, a leading space is not. Twenty nines do not fit in
    // 64 bits and give the largest value instead of 0.
    const Case cases[] = {
        {{"TRACKNUMBER=3/12"}, 0, 0, 0, 0},
        {{"TRACKNUMBER=3", "TRACKTOTAL=12"}, 3, 12, 0, 0},
        {{"TRACKNUMBER=03", "TRACKTOTAL=+12"}, 3, 12, 0, 0},
        {{"DISCNUMBER=-1", "DISCTOTAL=2"}, 0, 0, -1, 2},
        {{"DISCNUMBER=1/2"}, 0, 0, 0, 0},
        {{"TRACKNUMBER= 3"}, 0, 0, 0, 0},
        {{"TRACKNUMBER=99999999999999999999"}, kMax, 0, 0, 0},
        {{"TOTALTRACKS=12", "TOTALDISCS=2"}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comments.front());
        // All four numbers are checked in each case, so a number stored in its neighbour's field
        // shows up.
        const TrackTags t = tagsOf(c.comments);
        EXPECT_EQ(t.Track, c.track);
        EXPECT_EQ(t.TrackCount, c.trackCount);
        EXPECT_EQ(t.Disc, c.disc);
        EXPECT_EQ(t.DiscCount, c.discCount);
    }
}

TEST(VorbisValues, ComposerIsTheFirstNonEmptyOfComposerPerformerArtist) {
    struct Case {
        std::vector<std::string> comments;
        std::string composer;
    };
    // The order of the keys decides, not the order in the file: in the third case COMPOSER comes
    // last and still wins. An empty value counts as missing, so "COMPOSER=" lets PERFORMER speak.
    const Case cases[] = {
        {{"ARTIST=X"}, "X"},
        {{"COMPOSER=", "PERFORMER=Y", "ARTIST=X"}, "Y"},
        {{"ARTIST=X", "PERFORMER=Y", "COMPOSER=Z"}, "Z"},
        {{"PERFORMER=", "ARTIST=X"}, "X"},
        {{"COMPOSER=", "PERFORMER="}, ""},
        {{"TITLE=t"}, ""},
    };
    for (const Case& c : cases) {
        // Some cases begin with the same comment, so a failure prints the whole list.
        SCOPED_TRACE(::testing::PrintToString(c.comments));
        EXPECT_EQ(tagsOf(c.comments).Composer, c.composer);
    }
}

TEST(VorbisValues, YearFromDateElseYear) {
    struct Case {
        std::vector<std::string> comments;
        int64_t year;
    };
    // DATE must be exactly YYYY, YYYY-MM or YYYY-MM-DD and name a real day: 2004-04-31 gives 0
    // because April has 30 days. YEAR is read as a plain number instead, so -5 stands while a full
    // date there gives 0. YEAR is consulted only when DATE is empty or absent; a malformed DATE
    // gives 0 even beside a good YEAR.
    const Case cases[] = {
        {{"DATE=2004-05-06"}, 2004},
        {{"DATE=2004"}, 2004},
        {{"DATE=2004-05"}, 2004},
        {{"DATE=0999"}, 999},
        {{"DATE=2004-13"}, 0},
        {{"DATE=2004-00"}, 0},
        {{"DATE=2004/05/06"}, 0},
        {{"DATE=2004-05-06T10:00"}, 0},
        {{"DATE=2004-5-6"}, 0},
        {{"DATE=-200"}, 0},
        {{"DATE=+2004"}, 0},
        {{"DATE= 2004"}, 0},
        {{"DATE=2004-05-00"}, 0},
        {{"DATE=2004-04-30"}, 2004},
        {{"DATE=2004-04-31"}, 0},
        {{"DATE=2004-12-31"}, 2004},
        {{"DATE=2004-02-29"}, 2004},  // leap years: divisible by 4...
        {{"DATE=2003-02-29"}, 0},
        {{"DATE=1900-02-29"}, 0},     // ...but not by 100...
        {{"DATE=2000-02-29"}, 2000},  // ...unless by 400
        {{"DATE=2000-02-30"}, 0},
        {{"YEAR=2004"}, 2004},
        {{"YEAR=c2004"}, 0},
        {{"YEAR=-5"}, -5},
        {{"YEAR=2004-05-06"}, 0},
        {{"DATE=", "YEAR=1999"}, 1999},    // an empty date gives way to the year
        {{"DATE=1999?", "YEAR=1999"}, 0},  // a date of another form does not
        {{"DATE=2001", "DATE=2002-01"}, 2002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.comments));
        EXPECT_EQ(tagsOf(c.comments).Year, c.year);
    }
}

}  // namespace
}  // namespace shelver::metadata
