/*
 * Holds the ID3 lists as compile-time arrays and answers lookups in them without allocating. Frame
 * identifiers are kept one sorted list per tag version and found by binary search, so their order
 * is a precondition that the build itself checks. Genre names are found by position instead: the
 * number is the index, and both genre lookups share one array, the ID3v1 one using only its first
 * 126 entries and replacing two spellings. Unknown versions and numbers out of range give false or
 * an empty view, not an error.
 */
#include "metadata/id3_tables.h"

#include <algorithm>
#include <array>

namespace shelver::metadata {

namespace {

// The identifiers each version's document declares, sorted for binary search.
constexpr std::array<std::string_view, 63> kFramesV22 = {
    "BUF", "CNT", "COM", "CRA", "CRM", "EQU", "ETC", "GEO", "IPL", "LNK", "MCI", "MLL", "PIC",
    "POP", "REV", "RVA", "SLT", "STC", "TAL", "TBP", "TCM", "TCO", "TCR", "TDA", "TDY", "TEN",
    "TFT", "TIM", "TKE", "TLA", "TLE", "TMT", "TOA", "TOF", "TOL", "TOR", "TOT", "TP1", "TP2",
    "TP3", "TP4", "TPA", "TPB", "TRC", "TRD", "TRK", "TSI", "TSS", "TT1", "TT2", "TT3", "TXT",
    "TXX", "TYE", "UFI", "ULT", "WAF", "WAR", "WAS", "WCM", "WCP", "WPB", "WXX",
};

// 74 declared by the document, plus TCMP, TSO2 and TSOC that common writers add.
constexpr std::array<std::string_view, 77> kFramesV23 = {
    "AENC", "APIC", "COMM", "COMR", "ENCR", "EQUA", "ETCO", "GEOB", "GRID", "IPLS", "LINK",
    "MCDI", "MLLT", "OWNE", "PCNT", "POPM", "POSS", "PRIV", "RBUF", "RVAD", "RVRB", "SYLT",
    "SYTC", "TALB", "TBPM", "TCMP", "TCOM", "TCON", "TCOP", "TDAT", "TDLY", "TENC", "TEXT",
    "TFLT", "TIME", "TIT1", "TIT2", "TIT3", "TKEY", "TLAN", "TLEN", "TMED", "TOAL", "TOFN",
    "TOLY", "TOPE", "TORY", "TOWN", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPUB", "TRCK",
    "TRDA", "TRSN", "TRSO", "TSIZ", "TSO2", "TSOC", "TSRC", "TSSE", "TXXX", "TYER", "UFID",
    "USER", "USLT", "WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB", "WXXX",
};

// 83 declared by the document, plus TCMP, TSO2 and TSOC.
constexpr std::array<std::string_view, 86> kFramesV24 = {
    "AENC", "APIC", "ASPI", "COMM", "COMR", "ENCR", "EQU2", "ETCO", "GEOB", "GRID", "LINK",
    "MCDI", "MLLT", "OWNE", "PCNT", "POPM", "POSS", "PRIV", "RBUF", "RVA2", "RVRB", "SEEK",
    "SIGN", "SYLT", "SYTC", "TALB", "TBPM", "TCMP", "TCOM", "TCON", "TCOP", "TDEN", "TDLY",
    "TDOR", "TDRC", "TDRL", "TDTG", "TENC", "TEXT", "TFLT", "TIPL", "TIT1", "TIT2", "TIT3",
    "TKEY", "TLAN", "TLEN", "TMCL", "TMED", "TMOO", "TOAL", "TOFN", "TOLY", "TOPE", "TOWN",
    "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPRO", "TPUB", "TRCK", "TRSN", "TRSO", "TSO2",
    "TSOA", "TSOC", "TSOP", "TSOT", "TSRC", "TSSE", "TSST", "TXXX", "UFID", "USER", "USLT",
    "WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB", "WXXX",
};

// Compares each entry with the one before it. Being constexpr, it can run inside the
// static_asserts below, so a misplaced identifier stops the build instead of making a lookup miss
// at run time.
template <size_t N>
constexpr bool sortedAndUnique(const std::array<std::string_view, N>& list) {
    for (size_t i = 1; i < N; ++i) {
        // Negating a strict less-than rejects equal neighbours as well as descending ones, so a
        // doubled identifier fails too.
        if (!(list[i - 1] < list[i])) return false;
    }
    return true;
}
// These checks also catch a wrong array size. Too many entries do not compile anyway, but too few
// would leave empty views at the end; with 62 names in the 63 slots, the last comparison would be
// "WXX" < "", which is false.
static_assert(sortedAndUnique(kFramesV22));
static_assert(sortedAndUnique(kFramesV23));
// The order is by character code, where digits come before letters: "TSO2" stands before "TSOA",
// and "TPE4" before "TPOS". Keep to that when adding an identifier, and raise the array size with
// it.
static_assert(sortedAndUnique(kFramesV24));

// Needs a list that passes sortedAndUnique, since binary search on an unsorted one could miss
// entries that are there. The whole identifier must match, including case, so "tit2" or "TIT" is
// not found where "TIT2" is listed.
template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view id) {
    return std::binary_search(list.begin(), list.end(), id);
}

// The position is the genre number, so never sort this list, remove an entry or insert one in the
// middle: a name added before "Folk" would move it from 80 to 81 and shift all names behind it.
// New names go at the end, together with a higher kGenreCount.
constexpr std::array<std::string_view, kGenreCount> kGenres = {
    // 0-79: the original ID3v1 list.
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    // 80-125: the first Winamp extension.
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    // 126-191: later Winamp additions. 141 carries its trailing blank as published.
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore Techno",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock ",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "Jpop",
    "Synthpop",
    "Abstract",
    "Art Rock",
    "Baroque",
    "Bhangra",
    "Big Beat",
    "Breakbeat",
    "Chillout",
    "Downtempo",
    "Dub",
    "EBM",
    "Eclectic",
    "Electro",
    "Electroclash",
    "Emo",
    "Experimental",
    "Garage",
    "Global",
    "IDM",
    "Illbient",
    "Industro-Goth",
    "Jam Band",
    "Krautrock",
    "Leftfield",
    "Lounge",
    "Math Rock",
    "New Romantic",
    "Nu-Breakz",
    "Post-Punk",
    "Post-Rock",
    "Psytrance",
    "Shoegaze",
    "Space Rock",
    "Trop Rock",
    "World Music",
    "Neoclassical",
    "Audiobook",
    "Audio Theatre",
    "Neue Deutsche Welle",
    "Podcast",
    "Indie Rock",
    "G-Funk",
    "Dubstep",
    "Garage Rock",
    "Psybient",
};

// The ID3v1 byte's list spells two entries the older way.
constexpr int kId3v1Psychadelic = 67;
// Both constants are positions in kGenres and must keep pointing at "Psychedelic" and "A capella"
// there.
constexpr int kId3v1Acapella = 123;

}  // namespace

// The lists are not merged, so the answer depends on the version: "TYER" is known in version 3 but
// not in 4, "TDRC" the other way round, and the three-letter "TT2" only in version 2.
bool isKnownFrame(int majorVersion, std::string_view id) {
    switch (majorVersion) {
        case 2:
            return contains(kFramesV22, id);
        case 3:
            return contains(kFramesV23, id);
        case 4:
            return contains(kFramesV24, id);
    }
    // Any other major version knows no frames at all; there is no fallback to a neighbouring list.
    return false;
}

std::string_view genreName(int64_t number) {
    // The test is made on the full 64-bit number before the cast. A negative number would
    // otherwise become a huge index, and narrowing to 32 bits first would turn 4294967313 into the
    // valid genre 17.
    if (number < 0 || number >= kGenreCount) return {};
    // The view refers to a string literal, so it stays valid for the whole run of the program. The
    // name is returned untrimmed, so 141 keeps its blank.
    return kGenres[static_cast<size_t>(number)];
}

std::string_view id3v1GenreName(int64_t number) {
    // The lower bound makes the lists differ from 126 on: genreName gives "Goa" there, this gives
    // an empty view, as it does for a genre byte of 255.
    if (number < 0 || number >= kId3v1GenreCount) return {};
    // The older spellings must be tested before the table is read, because kGenres holds the newer
    // ones at 67 and 123.
    if (number == kId3v1Psychadelic) return "Psychadelic";
    if (number == kId3v1Acapella) return "Acapella";
    return kGenres[static_cast<size_t>(number)];
}

}  // namespace shelver::metadata
