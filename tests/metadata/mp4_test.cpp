// The MP4 item list reader, fed byte-built files through format recognition.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fixtures/mp4_builder.h"
#include "fixtures/sample_track.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::metadata {

// Readable failures; internal linkage, as other test files may print tags too.
[[maybe_unused]] static void PrintTo(const TrackTags& t, std::ostream* os) {
    *os << "{Title=\"" << t.Title << "\" Album=\"" << t.Album << "\" Artist=\"" << t.Artist
        << "\" AlbumArtist=\"" << t.AlbumArtist << "\" Composer=\"" << t.Composer << "\" Genre=\""
        << t.Genre << "\" Year=" << t.Year << " Track=" << t.Track << "/" << t.TrackCount
        << " Disc=" << t.Disc << "/" << t.DiscCount << "}";
}

namespace {

using namespace shelver::testing::mp4;

// The stream lies over the caller's string and ends with this call, so it never outlives the
// bytes. Nothing here names the format: the leading ftyp has to bring the bytes to the MP4 reader.
Result<TrackTags> readBytes(const std::string& bytes) {
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(bytes)));
    return readTrackTags(stream);
}

// ftyp, then the given top-level atoms.
std::string file(const std::string& atoms) {
    return ftyp() + atoms;
}
// The result ends where moov ends, so bytes appended to it stand at the top level of the file,
// while those passed in stand among the items.
std::string withItems(const std::string& ilst) {
    return file(moovWithItems(ilst));
}

const std::string kItunes = "com.apple.iTunes";

// Read back, these have to equal testing::sampleTrackTags(), so a value changed here needs the
// same change there. Of the date, the tags keep the year alone.
Tags albumItems() {
    return {.title = "Song",
            .artist = "Artist",
            .album = "Album",
            .albumArtist = "Album Artist",
            .composer = "Comp",
            .genre = "Rock",
            .date = "2004-05-06T07:00:00Z",
            .track = 3,
            .trackCount = 12,
            .disc = 1,
            .discCount = 2};
}

// Leaves the other fields at their defaults, so a comparison with it can also show a value that
// landed in the wrong field.
TrackTags titled(std::string title) {
    TrackTags t;
    t.Title = std::move(title);
    return t;
}

TEST(Mp4Read, MoovBeforeOrAfterMediaDataReadsTheSame) {
    // With moov last, the walk has to get past the 5000 bytes of media data before it meets an
    // item.
    for (MoovPlace place : {MoovPlace::kBeforeMediaData, MoovPlace::kAfterMediaData}) {
        SCOPED_TRACE(place == MoovPlace::kBeforeMediaData ? "before" : "after");
        const auto tags = readBytes(buildM4a(
            M4aOptions{.items = itemsFor(albumItems()), .mediaDataSize = 5000, .moov = place}));
        ASSERT_TRUE(tags) << tags.error().message;
        EXPECT_EQ(*tags, testing::sampleTrackTags());
    }
}

// An expected value of {} stands for a read that succeeds and fills nothing in; reads that fail
// belong in FailCase.
struct ReadCase {
    const char* name;
    std::string bytes;
    TrackTags expected;
};

TEST(Mp4Read, Values) {
    const auto numbered = [](int64_t number, int64_t total) {
        TrackTags t;
        t.Track = number;
        t.TrackCount = total;
        return t;
    };
    TrackTags track3of12;
    track3of12.Track = 3;
    track3of12.TrackCount = 12;
    TrackTags lowerArtist;
    lowerArtist.Artist = "lower";
    TrackTags upperArtist;
    upperArtist.Artist = "upper";
    // The year is taken from a date's first four bytes: "2004-05-06T07:00:00Z" gives 2004 and
    // "-123" gives -123, while "20" is too short and leaves the default.
    const auto year = [](int64_t y) {
        TrackTags t;
        t.Year = y;
        return t;
    };

    // A number value holds two big-endian 16-bit fields, the number at bytes 2 and 3 and the total
    // at bytes 4 and 5, so 00 00 00 03 00 0C is 3 of 12. 300 is 0x012C, of which the low byte
    // alone would give 44, and 0xFF00 has to come out as 65280, not as a negative number. A known
    // class that does not suit the field, such as an integer for a title, leaves the field empty
    // instead of failing the read.
    const std::vector<ReadCase> cases =
        {
            {"video without an item list", file(moovWithoutItems() + atom("mdat", "xyz")), {}},
            {"track 3 of 12", withItems(item(kTrack, kImplicit, numberAndTotal(3, 12))),
             track3of12},
            {"track 300 of 300", withItems(item(kTrack, kImplicit, numberAndTotal(300, 300))),
             numbered(300, 300)},
            {"track 472 of 2000", withItems(item(kTrack, kImplicit, numberAndTotal(472, 2000))),
             numbered(472, 2000)},
            {"high bytes alone", withItems(item(kTrack, kImplicit, numberAndTotal(0xFF00, 0x0100))),
             numbered(0xFF00, 0x0100)},
            {"trkn of text class, 6 bytes",
             withItems(item(kTrack, kText, std::string("\0\0\0\3\0\x0C", 6))), track3of12},
            {"disk", withItems(item(kDisc, kImplicit, numberAndTotal(2, 5))),
             [] {
                 // The layout is that of the track pair, but the values must land in the disc
                 // fields and leave the track fields at their defaults.
                 TrackTags t;
                 t.Disc = 2;
                 t.DiscCount = 5;
                 return t;
             }()},
            {"title of integer class is absent", withItems(item(kTitle, kInteger, "\x05")), {}},
            {"title of picture class is absent", withItems(item(kTitle, kJpeg, "\xFF\xD8")), {}},
            {"text kept as stored", withItems(item(kTitle, kText, "  a\xFF\xFE b \n")),
             titled("  a\xFF\xFE b \n")},
            {"a later item replaces the earlier",
             withItems(item(kTitle, kText, "first") + item(kTitle, kText, "second")),
             titled("second")},
            {"a later integer item empties the title",
             withItems(item(kTitle, kText, "first") + item(kTitle, kInteger, "\x01")),
             {}},
            {"the first of two data atoms gives the value",
             withItems(atom(kTitle, dataAtom(kText, "a") + dataAtom(kText, "b"))), titled("a")},
            {"a data atom's length up to the item's end bounds its value",
             withItems(atom(kTitle, dataAtom(kText, "a") + "xyz") +
                       atom(kAlbum, atomWithSize(18, "data", be32(kText) + be32(0) + "al"))),
             [] {
                 // A data atom has 16 bytes before its value: 8 of header, 4 of class and 4 more.
                 // With "a" it is 17 long, which keeps "xyz" out of the title; with "al" it is 18
                 // and ends just where the item does. In the next two cases the true length is 18
                 // as well: 19 runs one byte past the item and 15 is less than the fixed part, so
                 // the value runs to the item's end.
                 TrackTags t;
                 t.Title = "a";
                 t.Album = "al";
                 return t;
             }()},
            // A length that cannot be the data atom's own leaves the value to the item's end.
            {"a data atom's length past the item's end",
             withItems(atom(kTitle, atomWithSize(19, "data", be32(kText) + be32(0) + "ab"))),
             titled("ab")},
            {"a data atom's length below its fields",
             withItems(atom(kTitle, atomWithSize(15, "data", be32(kText) + be32(0) + "ab"))),
             titled("ab")},
            {"the first data atom of a number item",
             withItems(atom(kTrack, dataAtom(kImplicit, numberAndTotal(3, 12)) +
                                        dataAtom(kImplicit, numberAndTotal(4, 13)))),
             numbered(3, 12)},

            {"lower-case artist alone", withItems(item(kArtistLower, kText, "lower")), lowerArtist},
            {"upper-case artist wins",
             withItems(item(kArtistLower, kText, "lower") + item(kArtist, kText, "upper")),
             upperArtist},
            {"date and time", withItems(item(kDate, kText, "2004-05-06T07:00:00Z")), year(2004)},
            {"date shorter than four bytes", withItems(item(kDate, kText, "20")), {}},
            {"date not a number", withItems(item(kDate, kText, "MMIV")), {}},
            {"date with a sign", withItems(item(kDate, kText, "-123")), year(-123)},
            {"date of integer class", withItems(item(kDate, kInteger, "\x07")), {}},
            {"PNG cover of implicit class",
             withItems(item(kCover, kImplicit, std::string(kPngSignature) + "IHDR") +
                       item(kTitle, kText, "t")),
             titled("t")},
            {"JPEG and PNG covers",
             withItems(item(kCover, kJpeg, "\xFF\xD8\xFF") +
                       item(kCover, kPng, std::string(kPngSignature))),
             {}},
            {"integer compilation", withItems(item(kCompilation, kInteger, "\x01")), {}},
            {"empty text item", withItems(item(kTitle, kText, "")), {}},
            {"numeric genre is passed over",
             withItems(atom("gnre", dataAtom(kImplicit, "\0\x08")) + item(kGenre, kText, "Jazz")),
             [] {
                 // The genre comes from the text item alone. The implicit class of gnre does no
                 // harm, though the same class on a title fails the read.
                 TrackTags t;
                 t.Genre = "Jazz";
                 return t;
             }()},
            {"meta's version and flags are not items",
             file(atom(
                 "moov",
                 atom("udta", atom("meta", "\xA9nam" + atom("ilst", item(kTitle, kText, "t")))))),
             titled("t")},
            // The walk never goes back up: an item after moov is still read.
            {"item at the top level", withItems("") + item(kTitle, kText, "loose"),
             titled("loose")},
            {"item inside an unknown atom is passed over",
             file(atom("moov", atom("free", item(kTitle, kText, "hidden")))),
             {}},
        };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = readBytes(c.bytes);
        // ASSERT_TRUE leaves the whole test at the first failed read, as there are no tags to
        // compare then; a mere mismatch below lets the remaining cases run.
        ASSERT_TRUE(tags) << tags.error().message;
        EXPECT_EQ(*tags, c.expected);
    }
}

TEST(Mp4Read, FreeformItems) {
    TrackTags pair;
    // The values are joined with ';' first and the pair is then taken from the raw bytes, not
    // parsed as digits: ';' is 0x3B and 'd' 0x64, so the track is 0x3B64, 15204, and the total
    // with 'f' is 15206.
    pair.Track = ';' << 8 | 'd';  // the 16-bit fields at bytes 2 and 4 of "ab;d;f"
    pair.TrackCount = ';' << 8 | 'f';
    // A freeform item counts when its namespace is a known one, matched with case, and its name is
    // an item code such as kTitle; otherwise it is passed over and the read still succeeds. An
    // empty last value keeps its separator, hence "a;b;".
    const std::vector<ReadCase> cases = {
        {"iTunes namespace", withItems(freeform(kItunes, kTitle, {"t"})), titled("t")},
        {"Mixed In Key namespace", withItems(freeform("com.mixedinkey.mixedinkey", kTitle, {"t"})),
         titled("t")},
        {"Serato namespace", withItems(freeform("com.serato.dj", kTitle, {"t"})), titled("t")},
        {"values joined", withItems(freeform(kItunes, kTitle, {"a", "b", ""})), titled("a;b;")},
        {"name outside the item codes", withItems(freeform(kItunes, "TITLE", {"t"})), {}},
        {"name of a number item takes the fields at bytes 2 and 4",
         withItems(freeform(kItunes, kTrack, {"ab", "d", "f"})), pair},
        {"unknown namespace before the title",
         withItems(freeform("org.example", kTitle, {"hidden"}) + item(kTitle, kText, "shown")),
         titled("shown")},
        {"namespace compared whole", withItems(freeform("com.apple.itunes", kTitle, {"t"})), {}},
        {"no data atom", withItems(freeform(kItunes, kTitle, {})), {}},
        {"empty name", withItems(freeform(kItunes, "", {"t"})), {}},
        {"recognised freeform replaces the title",
         withItems(item(kTitle, kText, "plain") + freeform(kItunes, kTitle, {"free"})),
         titled("free")},
        {"other sub-atoms are passed over",
         withItems(atom("----", atom("mean", std::string(4, '\0') + kItunes) + atom("free", "") +
                                    atom("name", std::string(4, '\0') + std::string(kTitle)) +
                                    dataAtom(kText, "t"))),
         titled("t")},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = readBytes(c.bytes);
        ASSERT_TRUE(tags) << tags.error().message;
        EXPECT_EQ(*tags, c.expected);
    }
}

// Sizes 0 and 1 and sizes below 8 wrap to nearly 4 GiB: passed over, they end the walk.
TEST(Mp4Read, OddSizesEndTheWalkWithSuccess) {
    // Placed after the odd atom, so a title in the result would show that the walk had gone on.
    const std::string moov = moovWithItems(item(kTitle, kText, "never reached"));
    // Taking the 8 header bytes off a 32-bit size of 4 gives 0xFFFFFFFC, and off 0 gives
    // 0xFFFFFFF8, both far past the end of these files. Passing over an atom that overruns the
    // file is no error, and neither is a file that ends right after a size field.
    const std::vector<ReadCase> cases = {
        {"64-bit size before moov", file(largeAtom("mdat", "media") + moov), {}},
        {"size 0 before moov", file(atomWithSize(0, "mdat", "media") + moov), {}},
        {"size 4 before moov", file(atomWithSize(4, "free", "") + moov), {}},
        {"size 7 after the items",
         withItems(item(kTitle, kText, "kept")) + atomWithSize(7, "free", "xyz"), titled("kept")},
        {"end right after a size field", withItems(item(kTitle, kText, "kept")) + be32(99),
         titled("kept")},
        {"seek past the end",
         withItems(item(kTitle, kText, "kept")) + atom("mdat", "") +
             atomWithSize(1000, "free", "short"),
         titled("kept")},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = readBytes(c.bytes);
        ASSERT_TRUE(tags) << tags.error().message;
        EXPECT_EQ(*tags, c.expected);
    }
}

// The message is compared whole, so an error reworded in the reader has to be reworded here too.
struct FailCase {
    const char* name;
    std::string bytes;
    std::string message;
};

TEST(Mp4Read, Failures) {
    // Put before the damage in some cases: a title already read does not save the read, and the
    // caller gets the error alone.
    const std::string sound = item(kTitle, kText, "t");
    // The freeform cases combine these sound pieces with one damaged part. Four bytes stand before
    // the text in mean and name, and eight before the value in data, so a data atom with seven is
    // refused.
    const std::string mean = atom("mean", std::string(4, '\0') + kItunes);
    const std::string name = atom("name", std::string(4, '\0') + std::string(kTitle));
    const std::string data = dataAtom(kText, "v");
    // What the reader needs must be there: an item claiming 100 bytes fails, where a free atom
    // claiming 1000 was merely passed over. Fifteen bytes fall one short of a data atom's fixed
    // 16. Class 0x010015 has to be reported as 65557, not cut to its low byte, 21. A freeform item
    // is checked down to its last byte even when its namespace is unknown, and a short first data
    // atom fails the track although a good one follows.
    std::vector<FailCase> cases = {
        {"meta without version and flags", file(atom("moov", atom("udta", be32(12) + "meta"))),
         "unexpected end of file"},
        {"item content past the end", withItems(sound) + atomWithSize(100, kTitle, "short"),
         "unexpected end of file"},
        {"item of size below 8", withItems(sound) + atomWithSize(4, kTitle, dataAtom(kText, "x")),
         "unexpected end of file"},
        {"item shorter than its data atom", withItems(atom(kTitle, std::string(15, '\0'))),
         "item shorter than its data atom"},
        {"unknown class", withItems(item(kTitle, 2, "t")), "unknown data class 2"},
        {"track of an unknown class", withItems(item(kTrack, 3, numberAndTotal(1, 2))),
         "unknown data class 3"},
        {"class beyond 24 bits is read from 3 bytes", withItems(item(kTitle, 0x010015, "t")),
         "unknown data class 65557"},
        {"implicit compilation", withItems(sound + item(kCompilation, kImplicit, "\x01")),
         "item of implicit class"},
        {"implicit JPEG cover", withItems(item(kCover, kImplicit, "\xFF\xD8\xFF\xE0")),
         "item of implicit class"},
        {"implicit cover with half a PNG signature",
         withItems(item(kCover, kImplicit, std::string(kPngSignature.substr(0, 4)))),
         "item of implicit class"},
        {"implicit title", withItems(item(kTitle, kImplicit, "t")), "item of implicit class"},
        {"track of 5 bytes", withItems(item(kTrack, kImplicit, std::string(5, '\0'))),
         "number item shorter than 6 bytes"},
        {"track whose first data atom is too short for the pair",
         withItems(atom(kTrack, dataAtom(kImplicit, std::string(4, '\0')) +
                                    dataAtom(kImplicit, numberAndTotal(3, 12)))),
         "number item shorter than 6 bytes"},
        {"empty integer", withItems(item(kCompilation, kInteger, "")), "empty integer item"},
        {"freeform sub-atom overruns",
         withItems(atom("----", mean + name + be32(40) + "data" + std::string(8, '\0'))),
         "freeform sub-atom overruns the item"},
        {"freeform ends short of the item", withItems(atom("----", mean + name + data + "abc")),
         "freeform sub-atom header cut short"},
        {"freeform sub-atom of size 0", withItems(atom("----", mean + be32(0) + "name")),
         "freeform sub-atom shorter than its header"},
        {"freeform mean shorter than its fields",
         withItems(atom("----", atom("mean", "\0\0\0") + name + data)),
         "freeform sub-atom shorter than its fields"},
        {"freeform data shorter than its fields",
         withItems(atom("----", mean + name + atom("data", std::string(7, '\0')))),
         "freeform data atom shorter than its fields"},
        {"damaged freeform of an unknown namespace",
         withItems(
             atom("----", atom("mean", std::string(4, '\0') + "org.example") + name + data + "x")),
         "freeform sub-atom header cut short"},
        {"freeform number item too short", withItems(freeform(kItunes, kDisc, {"1/2"})),
         "number item shorter than 6 bytes"},
    };
    // A header cut after 1 to 3 bytes of its size or of its type.
    const std::string full = withItems(sound) + atom("free", "");
    // The file ends in an empty free atom, which is a header of 8 bytes, so dropping 8 and adding
    // keep leaves that many bytes of it. 4 is left out because an end right after the size field
    // counts as success.
    for (size_t keep : {1, 2, 3, 5, 6, 7}) {
        cases.push_back(
            {"cut header", full.substr(0, full.size() - 8 + keep), "atom header cut short"});
    }
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cut headers share one name, so the size tells which of them failed.
        SCOPED_TRACE(c.bytes.size());
        const auto tags = readBytes(c.bytes);
        ASSERT_FALSE(tags);
        EXPECT_EQ(tags.error().message, c.message);
    }
}

}  // namespace
}  // namespace shelver::metadata
