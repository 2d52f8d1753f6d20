#include "sorting/naming.h"

#include <gtest/gtest.h>

#include <string>

#include "base/path.h"
#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/sample_track.h"
#include "placement/clean.h"

namespace shelver::sorting {
namespace {

// Only a dot after the last slash counts, so dl.d/none has no extension. The result includes the
// dot and keeps its letter case. A name such as .hidden, whose one dot comes first, is an
// extension as a whole.
TEST(ExtensionOf, TakesTheLastDotOfTheOwnName) {
    struct Case {
        std::string_view path, want;
    };
    const Case cases[] = {
        {"dl/song.flac", ".flac"},
        {"dl/archive.tar.gz", ".gz"},
        {"dl/ends.", "."},
        {"dl/none", ""},
        {"dl.d/none", ""},
        {"dl/song.FLAC", ".FLAC"},
        {".hidden", ".hidden"},
        {"plain", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(extensionOf(c.path), c.want);
    }
}

}  // namespace
}  // namespace shelver::sorting

namespace shelver::sorting {
namespace {

// The room is in bytes. A cut inside a well-formed character moves back to its start, so "ab" plus
// C3 B8 with room 3 gives "ab". Bytes that form no valid character are cut where the limit falls:
// "ab", C3, "z" with room 3 keeps the C3.
TEST(CutWholeCharacters, BacksUpToTheStartOfASplitCharacter) {
    struct Case {
        const char* label;
        std::string_view text;
        size_t room;
        std::string_view want;
    };
    const Case cases[] = {
        {"fits", "abc", 3, "abc"},
        {"ASCII", "abcdef", 4, "abcd"},
        {"two bytes, cut after the first", "ab\xC3\xB8", 3, "ab"},
        {"two bytes, cut before", "ab\xC3\xB8", 2, "ab"},
        {"two bytes, cut after", "ab\xC3\xB8z", 4, "ab\xC3\xB8"},
        {"three bytes, one in", "a\xE6\x97\xA5", 2, "a"},
        {"three bytes, two in", "a\xE6\x97\xA5", 3, "a"},
        {"four bytes, three in", "a\xF0\x9F\x8E\xB5", 4, "a"},
        {"four bytes, whole", "a\xF0\x9F\x8E\xB5z", 5, "a\xF0\x9F\x8E\xB5"},
        {"a lone lead byte is cut as a byte", "ab\xC3z", 3, "ab\xC3"},
        {"a lead byte whose sequence is ill-formed", "ab\xC3\xC3\xB8", 3, "ab\xC3"},
        {"stray continuation bytes are cut as bytes", "a\xB8\xB8\xB8\xB8", 3, "a\xB8\xB8"},
        {"a truncated sequence before the cut", "a\xE6\x97z\xC3\xB8", 4, "a\xE6\x97z"},
        {"nothing left", "\xE6\x97\xA5", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cutWholeCharacters(c.text, c.room), c.want);
    }
}

}  // namespace
}  // namespace shelver::sorting

namespace shelver::sorting {
namespace {

// The 3 is the track number that shows up as 03 in the rendered name; artist, album and year come
// from the sample album.
metadata::TrackTags titled(std::string title) {
    return testing::albumTrack(std::move(title), 3);
}

metadata::TrackTags ofAlbum(std::string album) {
    return testing::albumTrack("T", 3, std::move(album));
}

// The limit applies to the file name in bytes, extension included, and not to the directories
// before it.
Settings settings(std::string pathTemplate, std::string fileTemplate, int64_t limit = 255) {
    return {.libraryRoot = "lib",
            .notagsRoot = "untagged",
            .pathTemplate = std::move(pathTemplate),
            .fileTemplate = std::move(fileTemplate),
            .filenameLimit = limit};
}

TEST(FitBelowRoot, CleansThenCutsTheLastName) {
    struct Case {
        std::string_view path;
        std::string_view extension;
        int64_t limit;
        std::string_view want;
    };
    const Case cases[] = {
        {"/l/a:b?c.mp3", ".mp3", 255, "/l/a_b_c.mp3"},
        {"/l/a:b?c.mp3", ".mp3", 8, "/l/a_b_.mp3"},
        {"/l/x\x01y\x7F.flac", ".flac", 7, "/l/x_.flac"},
        // A reserved name's '_' is room too.
        {"/l/CON.mp3", ".mp3", 7, "/l/CO.mp3"},
        {"/l/aux", "", 3, "/l/au"},
        {"/l/aux", "", 4, "/l/aux_"},
        {"/l/end. ", "", 255, "/l/end._"},
        // An extension longer than the limit is cut with the rest.
        {"/l/too.long", ".long", 4, "/l/too_"},
        {"/l/ab.c*", ".c*", 3, "/l/.c_"},
        // Other text cleans before the cut, which backs up to a whole character.
        {"/l/\xC3\xA9t\xC3\xA9:x.ogg", ".ogg", 7, "/l/ete.ogg"},
        {"/l/a\xC3\xB8:b.ogg", ".ogg", 6, "/l/a.ogg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<std::string> got = fitBelowRoot("/l", c.path, c.extension, c.limit);
        EXPECT_EQ(got ? *got : "error: " + got.error().message, c.want);
    }
}

TEST(Naming, DestinationsFromTheSettingsValue) {
    struct Case {
        const char* what;
        Settings settings;
        metadata::TrackTags tags;
        std::string path;
        std::string want;  // the destination, or the error
    };
    const Case cases[] = {
        {"path and file template",
         settings("{{.AlbumArtist}}/{{.Album}} ({{.Year}})",
                  "{{printf \"%02d\" .Track}} {{.Title}}"),
         titled("Jóga"), "dl/a.flac", "lib/Bjork/Homogenic (1997)/03 Joga.flac"},
        {"CJK at the default limit", settings("x", "{{.Title}}"), titled(repeat("日", 100)),
         "dl/a.flac", "lib/x/" + repeat("日", 83) + ".flac"},
        {"Cyrillic at the default limit", settings("x", "{{.Title}}"), titled(repeat("ж", 130)),
         "dl/a.mp3", "lib/x/" + repeat("ж", 125) + ".mp3"},
        {"emoji at the default limit", settings("x", "{{.Title}}"),
         titled(repeat("\U0001F3B5", 70)), "dl/a.opus",
         "lib/x/" + repeat("\U0001F3B5", 62) + ".opus"},
        {"a two-byte character across the limit", settings("x", "{{.Title}}"),
         titled(repeat("a", 250) + "ø"), "dl/a.mp3", "lib/x/" + repeat("a", 250) + ".mp3"},
        {"a two-byte character just inside", settings("x", "{{.Title}}"),
         titled(repeat("a", 249) + "øz"), "dl/a.mp3", "lib/x/" + repeat("a", 249) + "ø.mp3"},
        {"a limit shorter than the extension", settings("x", "{{.Title}}", 3), titled("T"),
         "dl/a.flac", "FILENAME_LIMIT 3 is shorter than the extension \".flac\" of dl/a.flac"},
        {"an extension that the cleaning makes too long", settings("x", "{{.Title}}", 5),
         titled("T"), "dl/a.\xFF\xFF",
         "FILENAME_LIMIT 5 is shorter than the extension \".\xFF\xFF\" of dl/a.\xFF\xFF"},
        {"the name cut after the cleaning grows it", settings("x", "{{.Title}}"), titled("T"),
         "dl/a.\xFF", "lib/x/T.\uFFFD"},
        {"a Greek album level is cut like a file name", settings("{{.Album}}", "{{.Title}}"),
         ofAlbum(repeat("\u03AC", 140)), "dl/a.flac", "lib/" + repeat("\u03B1", 127) + "/T.flac"},
        {"a CJK album level", settings("{{.Album}}", "{{.Title}}"), ofAlbum(repeat("日", 90)),
         "dl/a.flac", "lib/" + repeat("日", 85) + "/T.flac"},
        {"every level of both templates",
         settings("{{.Album}}/{{.Album}}", "{{.Album}}/{{.Title}}", 10), ofAlbum("HomogenicLive"),
         "dl/a.flac", "lib/HomogenicL/HomogenicL/HomogenicL/T.flac"},
        {"a cut that ends in a space", settings("{{.Album}}", "{{.Title}}", 6),
         ofAlbum("Debut Live"), "dl/a.flac", "lib/Debut_/T.flac"},
        {"a reserved name that no longer fits is cut", settings("x", "{{.Title}}", 8),
         titled("CON"), "dl/a.flac", "lib/x/CO.flac"},
        {"reserved names and trailing dots below the root",
         settings("{{.Album}}/LPT1/x.", "{{.Title}}"), ofAlbum("nul"), "dl/a.flac",
         "lib/nul_/LPT1_/x_/T.flac"},
        {"a level the limit leaves nothing of", settings("{{.Album}}", "{{.Title}}", 2),
         ofAlbum("日本"), "dl/a", "FILENAME_LIMIT 2 leaves nothing of \"日本\" in lib/日本/T"},
        {"dot elements of the template", settings("a/./b/../{{.Album}}", "{{.Title}}"),
         ofAlbum("Debut"), "dl/a.flac", "lib/a/Debut/T.flac"},
        {"a broken file template", settings("x", "{{.Title"), titled("T"), "dl/a.flac",
         "LIBRARY_FILETEMPLATE_FILE: template: line 1: unclosed action"},
        {"a broken path template first", settings("{{", "{{.Title"), titled("T"), "dl/a.flac",
         "LIBRARY_FILETEMPLATE_PATH: template: line 1: unclosed action"},
        {"a file template that renders empty", settings("x", "{{.Title}}"), titled(""), "dl/a.flac",
         "LIBRARY_FILETEMPLATE_FILE gives an empty name for dl/a.flac"},
        {"a file template of a combining mark alone", settings("x", "\u0301"), titled("T"),
         "dl/a.flac", "LIBRARY_FILETEMPLATE_FILE gives an empty name for dl/a.flac"},
        {"a file template whose last level is empty", settings("x", "{{.Album}}/"),
         ofAlbum("Debut"), "dl/a.flac",
         "LIBRARY_FILETEMPLATE_FILE gives an empty name for dl/a.flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Naming naming(c.settings);
        // Asked twice: the parsed templates are kept, and their errors too.
        for (int round = 0; round < 2; ++round) {
            const auto got = naming.ownTagsDestination(c.path, c.tags);
            EXPECT_EQ(got ? *got : got.error().message, c.want);
        }
    }
}

// One Naming asked for file after file, album after album and root after root, names each
// file as fitting its whole joined path names it: what it keeps of one album's levels never
// names another's file, nor one whose name or root changes how the path is joined.
TEST(Naming, EachFileAsItsWholePathIsFitted) {
    struct Case {
        const char* root;
        const char* pathTemplate;  // {{.Album}} at most
        const char* fileTemplate;  // {{.Title}} at most
        int64_t limit;
    };
    const Case cases[] = {
        {"/srv/lib", "{{.Album}}/{{.Album}} (x)", "{{.Title}}", 255},
        {"/", "{{.Album}}", "{{.Title}}", 255},
        {"/", "", "{{.Title}}", 255},
        {"/", "..", "{{.Title}}", 255},
        {"/srv", "lib/..", "{{.Title}}", 255},
        {"/srv", "..", "{{.Title}}", 255},
        {"/srv/CON.mp3", "..", "{{.Title}}", 255},
        {"/srv/lib", "", "{{.Title}}", 255},
        {"/srv/lib", "..", "{{.Title}}", 255},
        {"/srv/lib", "../lib", "{{.Title}}", 255},
        {"/srv/lib", "../lib/{{.Album}}", "{{.Title}}", 255},
        {"/srv/lib", "{{.Album}}", "../{{.Title}}", 255},
        {"/srv/lib", "{{.Album}}", "{{.Title}}/x", 255},
        {"/srv/lib", "{{.Album}}", "{{.Title}}", 6},
        {"/srv/lib", "{{.Album}}", "{{.Title}}", 4},
        {"lib", "{{.Album}}", "{{.Title}}", 255},
    };
    const metadata::TrackTags tracks[] = {
        testing::albumTrack("One", 1, "Debut"),   testing::albumTrack("Two ", 2, "Debut"),
        testing::albumTrack("Three", 3, "Post"),  testing::albumTrack("CON", 4, "Post"),
        testing::albumTrack("Fünf", 5, "lib"),    testing::albumTrack(repeat("ж", 90), 6, "lib"),
        testing::albumTrack("Seven", 7, "Debut"), testing::albumTrack("NUL", 8, "srv"),
    };
    const auto fill = [](std::string text, std::string_view field, std::string_view value) {
        for (size_t at; (at = text.find(field)) != std::string::npos;) {
            text.replace(at, field.size(), value);
        }
        return text;
    };
    for (const Case& c : cases) {
        Settings s = settings(c.pathTemplate, c.fileTemplate, c.limit);
        s.libraryRoot = c.root;
        s.duplicatesRoot = "/srv/dupes";
        Naming naming(s);
        for (const metadata::TrackTags& tags : tracks) {
            for (const bool duplicate : {false, true}) {
                SCOPED_TRACE(std::string(c.root) + " " + c.pathTemplate + " " + c.fileTemplate +
                             " " + tags.Title + (duplicate ? " (duplicate)" : ""));
                const std::string root = duplicate ? *s.duplicatesRoot : s.libraryRoot;
                const std::string dirText = fill(c.pathTemplate, "{{.Album}}",
                                                 placement::cleanTemplateVariable(tags.Album));
                const std::string nameText = fill(c.fileTemplate, "{{.Title}}",
                                                  placement::cleanTemplateVariable(tags.Title));
                const auto want = fitBelowRoot(root, pathJoin({root, dirText, nameText + ".mp3"}),
                                               ".mp3", c.limit);
                const auto got = duplicate ? naming.duplicateDestination("dl/a.mp3", tags)
                                           : naming.ownTagsDestination("dl/a.mp3", tags);
                EXPECT_EQ(got ? *got : got.error().message, want ? *want : want.error().message);
            }
        }
    }
}

// The root is where the user keeps the library: it is cleaned as the whole path always
// was, and not made into another directory by the rules for the names below it.
TEST(Naming, TheRootKeepsItsOwnComponents) {
    struct Case {
        std::string root, path, want;
    };
    const Case cases[] = {
        {"/srv/NUL", "/srv/NUL/CON/x.", "/srv/NUL/CON_/x_"},
        {"/srv/music./", "/srv/music./nul", "/srv/music./nul_"},
        {"lib ", "lib /a ", "lib /a_"},
        {"/srv/Who's", "/srv/Who's/AUX", "/srv/Who_s/AUX_"},  // the character map, as before
        {"/", "/CON", "/CON_"},
        {"", "CON/x", "CON_/x"},
        {".", "CON", "CON_"},
        {"/srv/a/NUL", "/srv/a/b.", "/srv/a/b_"},  // a template that climbed out of the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto got = fitBelowRoot(c.root, c.path, {}, 255);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, c.want);
        EXPECT_EQ(placement::cleanPath(*got), *got);
    }
}

TEST(Naming, CompanionsAndTheAlbumDirectory) {
    const Settings s = settings("{{.AlbumArtist}}/{{.Album}}: {{.Year}}", "{{.Title}}");
    Naming naming(s);
    const auto companion = naming.companionDestination("dl/Album/cover: front.jpg", titled("T"));
    ASSERT_TRUE(companion) << companion.error().message;
    EXPECT_EQ(*companion, "lib/Bjork/Homogenic_ 1997/cover_ front.jpg");
    const auto album = naming.albumDirectory(titled("T"));
    ASSERT_TRUE(album) << album.error().message;
    EXPECT_EQ(*album, "lib/Bjork/Homogenic_ 1997");

    // Cleaned and cut as a file name is, the extension kept: 90 bad bytes become 270.
    const std::string bad(90, '\xFF');
    const Settings plain = settings("x", "{{.Title}}");
    Naming fitting(plain);
    struct Case {
        std::string name, want;
    };
    const Case cases[] = {
        {bad + ".jpg", repeat("\uFFFD", 83) + ".jpg"},
        {"con.txt", "con_.txt"},
        {"notes. ", "notes._"},
        {"x." + std::string(300, 'e'), "x." + std::string(253, 'e')},  // no room for the extension
        {".hidden", ".hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        const auto got = fitting.companionDestination("dl/Album/" + c.name, titled("T"));
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, "lib/x/" + c.want);
    }

    const Settings broken = settings("{{.Nope}}", "{{.Title}}");
    Naming failing(broken);
    const auto error = failing.companionDestination("dl/Album/cover.jpg", titled("T"));
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().message,
              "LIBRARY_FILETEMPLATE_PATH: template: line 1, column 2: at <.Nope>: can't evaluate "
              "field Nope (fields: Album, AlbumArtist, Genre, Year)");
}

}  // namespace
}  // namespace shelver::sorting
