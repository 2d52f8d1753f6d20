// Sorting a tagged download through the built binary: the album tag scan, the
// three passes and the naming of destinations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/sample_track.h"

namespace shelver {
namespace {

// Adds a genre and a track count to the sample track, whose album is Homogenic of 1997. Tests
// change single fields afterwards, so expected paths without such a change contain Homogenic.
TrackTags album(std::string title, int64_t track) {
    TrackTags t = testing::albumTrack(std::move(title), track);
    t.Genre = "Pop";
    t.TrackCount = 10;
    return t;
}

class Sorting : public ::testing::Test {
  protected:
    // With the default templates, track 1 "Hunter" becomes Bjork/Homogenic (1997)/01 Hunter.mp3:
    // %02d pads the number to two digits. Tests that look at something else pass shorter
    // templates.
    Env env(std::string pathTemplate = "{{.AlbumArtist}}/{{.Album}} ({{.Year}})",
            std::string fileTemplate = "{{printf \"%02d\" .Track}} {{.Title}}") const {
        return testing::librarySettings(tmp / "lib", pathTemplate, fileTemplate, tmp / "untagged");
    }
    // The directory is given relative to tmp, so messages name sources as dl/Album/... but
    // destinations by their full path. Only the test of many files passes a limit on open files.
    RunResult run(const Env& environment, std::string dir = "dl/Album", int maxOpenFiles = 0) {
        RunOptions options;
        options.args = {std::move(dir)};
        options.env = environment;
        options.cwd = tmp.path();
        options.maxOpenFiles = maxOpenFiles;
        return runTuneShelver(options);
    }
    // Writes into dl/Album, the default directory of run().
    void tagged(const std::string& name, const TrackTags& tags, size_t audio = 64) {
        testing::writeMp3(tmp / ("dl/Album/" + name), tags, audio);
    }
    TempDir tmp;
};

// The whole way of an ordinary album: tagged files are renamed first, then the remaining entries
// follow into the same album directory under their own names.
TEST_F(Sorting, MovesTaggedFilesCompanionsAndRemovesTheEmptiedDirectory) {
    tagged("01.mp3", album("Hunter", 1));
    tagged("02.mp3", album("Jóga", 2));
    writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
    writeFile(tmp / "dl/Album/rip.log", "log");
    writeFile(tmp / "dl/Album/Scans/back.jpg", "back");
    const RunResult r = run(env());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    const std::string dest = tmp / "lib/Bjork/Homogenic (1997)/";
    // The order is part of the contract. Within the companions it goes by bytes, so Scans comes
    // before cover.jpg (S is 0x53, c is 0x63). Scans is moved as one entry, without a line for
    // back.jpg, and Jóga loses its accent in the destination.
    EXPECT_EQ(r.logMessages, (Lines{"found tags, moving based on tags",
                                    "moving \"dl/Album/01.mp3\" => \"" + dest + "01 Hunter.mp3\"",
                                    "moving \"dl/Album/02.mp3\" => \"" + dest + "02 Joga.mp3\"",
                                    "moving \"dl/Album/Scans\" => \"" + dest + "Scans\"",
                                    "moving \"dl/Album/cover.jpg\" => \"" + dest + "cover.jpg\"",
                                    "moving \"dl/Album/rip.log\" => \"" + dest + "rip.log\""}));
    EXPECT_EQ(listTree(tmp / "lib"),
              (Lines{"Bjork/", "Bjork/Homogenic (1997)/", "Bjork/Homogenic (1997)/01 Hunter.mp3",
                     "Bjork/Homogenic (1997)/02 Joga.mp3", "Bjork/Homogenic (1997)/Scans/",
                     "Bjork/Homogenic (1997)/Scans/back.jpg", "Bjork/Homogenic (1997)/cover.jpg",
                     "Bjork/Homogenic (1997)/rip.log"}));
    // With its last entry gone, the download directory goes too.
    EXPECT_FALSE(exists(tmp / "dl/Album"));
    EXPECT_EQ(readFile(dest + "cover.jpg"), "jpeg");
}

// The companion shows whose album tags were chosen. 0.mp3 comes first in byte order but lacks the
// album artist, then B (0x42) comes before a (0x61). An order that ignored case would send the
// cover to "From a" instead.
TEST_F(Sorting, TheScanTakesTheFirstCompleteFileInByteOrder) {
    TrackTags incomplete = album("No Album Artist", 1);
    // Enough to rule the file out as the source of the album tags, but not to stop it from being
    // filed: the path template below uses only the album.
    incomplete.AlbumArtist.clear();
    incomplete.Album = "Other";
    TrackTags upper = album("Upper", 2);
    upper.Album = "From B";
    TrackTags lower = album("Lower", 3);
    lower.Album = "From a";
    tagged("0.mp3", incomplete);
    tagged("B.mp3", upper);
    tagged("a.mp3", lower);
    writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
    const RunResult r = run(env("{{.Album}}", "{{.Title}}"));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    // Every tagged file goes by its own album; the cover follows the album tags of B.mp3.
    EXPECT_EQ(listTree(tmp / "lib"),
              (Lines{"From B/", "From B/Upper.mp3", "From B/cover.jpg", "From a/",
                     "From a/Lower.mp3", "Other/", "Other/No Album Artist.mp3"}));
}

// Three ways in one download: the hidden file names the album and stays, info.txt follows that
// album as a companion, and the track in CD1 goes to the album in its own tags.
TEST_F(Sorting, AHiddenFileMaySupplyTheAlbumTagsButStaysBehind) {
    TrackTags hidden = album("Hidden", 1);
    // Differs from the Homogenic of the track in CD1, so that the two sources can be told apart in
    // the library.
    hidden.Album = "Hidden Album";
    tagged(".hidden.mp3", hidden);
    writeFile(tmp / "dl/Album/info.txt", "i");
    testing::writeMp3(tmp / "dl/Album/CD1/01.mp3", album("In CD1", 1), 0);
    const RunResult r = run(env("{{.Album}}"));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    // The track in CD1/ is filed by its own tags, and the emptied CD1/ goes; the directory
    // stays after the second look.
    EXPECT_EQ(listTree(tmp / "lib"), (Lines{"Hidden Album/", "Hidden Album/info.txt", "Homogenic/",
                                            "Homogenic/01 In CD1.mp3"}));
    // The hidden file is all that is left, and it is what keeps the directory from being removed.
    EXPECT_EQ(listTree(tmp / "dl/Album"), Lines{".hidden.mp3"});
}

TEST_F(Sorting, WithoutAnyCompleteFileTheDownloadIsHandedOff) {
    // Tags at any depth count, but without an artist none names the album.
    TrackTags noArtist = album("Deep", 1);
    // Both artist fields are emptied, so the album title that is still there is shown not to be
    // enough.
    noArtist.Artist.clear();
    noArtist.AlbumArtist.clear();
    testing::writeMp3(tmp / "dl/Album/CD1/01.mp3", noArtist, 0);
    writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
    const RunResult r = run(env());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages.front(), "no tags found, moving to notags folder");
    // The directory is handed off as it was, with CD1 and the file names unchanged.
    EXPECT_EQ(listTree(tmp / "untagged"),
              (Lines{"Album/", "Album/CD1/", "Album/CD1/01.mp3", "Album/cover.jpg"}));
}

TEST_F(Sorting, AHandedOffDownloadIsNamedAsEveryLibraryKeepsIt) {
    // Reserved device names such as aux get an underscore, and a space at the end is replaced by
    // one. Each invalid byte becomes U+FFFD, which takes three bytes in UTF-8: 90 of them make
    // 270, over the default limit of 255, so 85 are kept (85 * 3 = 255).
    const std::pair<std::string, std::string> cases[] = {
        {"aux", "aux_"},
        {"Live. ", "Live._"},
        {std::string(90, '\xFF'), repeat("\uFFFD", 85)},
    };
    for (const auto& [name, want] : cases) {
        // The wanted name labels the row, since the third source name is not valid text.
        SCOPED_TRACE(want);
        testing::removeTree(tmp / "untagged");
        writeFile(tmp / ("dl/" + name + "/notes.txt"), "text");
        const RunResult r = run(env(), "dl/" + name);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(listTree(tmp / "untagged"), (Lines{want + "/", want + "/notes.txt"}));
    }
}

// None of the three odd entries may stop the run or get lost: each moves under its own name beside
// the tagged track.
TEST_F(Sorting, FilesThatCannotBeReadFollowAsCompanions) {
    tagged("01.mp3", album("Hunter", 1));
    testing::makeDirs(tmp / "dl/Album");
    // A link that cannot be opened, and one to a directory: neither is named from tags.
    ASSERT_EQ(::symlink("/nonexistent", (tmp / "dl/Album/dangling.mp3").c_str()), 0);
    testing::makeDirs(tmp / "elsewhere");
    // The link itself is moved, not what it leads to: it is listed in the library without the
    // slash of a directory.
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "dl/Album/dirlink").c_str()), 0);
    // An ordinary open of a pipe for reading waits for a writer, and there is none here, so a run
    // that tried it would hang rather than fail.
    ASSERT_EQ(::mkfifo((tmp / "dl/Album/pipe.mp3").c_str(), 0644), 0);
    const RunResult r = run(env("{{.Album}}", "{{.Title}}"));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(listTree(tmp / "lib"),
              (Lines{"Homogenic/", "Homogenic/Hunter.mp3", "Homogenic/dangling.mp3",
                     "Homogenic/dirlink", "Homogenic/pipe.mp3"}));
}

// Each row is one rule on the way from tags to path: values are cleaned, the templates filled in,
// the name cut to the limit and the source's extension put back.
TEST_F(Sorting, NamesFollowTheTemplatesTheCleaningAndTheLimit) {
    struct Case {
        std::string label;
        TrackTags tags;
        std::string fileName;  // in the download
        // Added to the settings from env(); the rows about cutting use it for FILENAME_LIMIT.
        Env extra;
        std::string pathTemplate, fileTemplate;
        std::string want;  // below the library root
    };
    // Slash and dot both become underscores in a value, giving A_B_C, so a title can neither open
    // a directory nor look like an extension.
    TrackTags slashy = album("A/B.C", 3);
    TrackTags genre = album("T", 1);
    genre.Genre = "Rock/Pop";
    // Longer than any room left: the limit of 255 less the five bytes of .flac leaves 250.
    TrackTags longTitle = album(std::string(300, 'x'), 1);
    // Ten bytes in all. A limit of 13 less the four of .mp3 leaves nine, which would split ø after
    // its first byte, so it is dropped whole and eight x remain.
    TrackTags multibyte = album(std::string(8, 'x') + "ø", 1);  // ø is C3 B8
    // The limit counts the extension too: with 4 and .mp3 nothing is left for the title, and the
    // name is the extension alone. Slashes written in the path template do make levels, but empty
    // levels vanish, so "///" means the library root and "/{{.Genre}}" stays below it. The genre
    // row shows that values are cleaned before the template compares them.
    const Case cases[] = {
        {"values cannot add levels",
         slashy,
         "song.flac",
         {},
         "{{.Album}}",
         "{{.Track}} {{.Title}}",
         "Homogenic/3 A_B_C.flac"},
        {"extension keeps its case", album("T", 1), "song.FLAC", {}, "x", "{{.Title}}", "x/T.FLAC"},
        {"no extension", album("T", 1), "song", {}, "x", "{{.Title}}", "x/T"},
        {"cut at the limit less the extension",
         longTitle,
         "s.flac",
         {},
         "x",
         "{{.Title}}",
         "x/" + std::string(250, 'x') + ".flac"},
        {"a cut inside a character keeps none of it",
         multibyte,
         "s.mp3",
         {{"FILENAME_LIMIT", "13"}},
         "x",
         "{{.Title}}",
         "x/xxxxxxxx.mp3"},
        {"the extension alone",
         album("T", 1),
         "s.mp3",
         {{"FILENAME_LIMIT", "4"}},
         "x",
         "{{.Title}}",
         "x/.mp3"},
        // (An empty template is a missing setting; one that gives nothing is the root.)
        {"empty path text",
         album("T", 1),
         "s.mp3",
         {},
         "{{if false}}x{{end}}",
         "{{.Title}}",
         "T.mp3"},
        {"slashes only", album("T", 1), "s.mp3", {}, "///", "{{.Title}}", "T.mp3"},
        {"leading slash stays below the root",
         album("T", 1),
         "s.mp3",
         {},
         "/{{.Genre}}",
         "{{.Title}}",
         "Pop/T.mp3"},
        {"comparisons see cleaned values",
         genre,
         "s.mp3",
         {},
         "{{if eq .Genre \"Rock_Pop\"}}cleaned{{else}}raw{{end}}",
         "{{.Title}}",
         "cleaned/T.mp3"},
        {"disc prefix on multi-disc albums",
         [] {
             // Disc 1 of 2 makes the gt condition true, so the prefix "1-" is written before the
             // track number 5.
             TrackTags t = album("Intro", 5);
             t.Disc = 1;
             t.DiscCount = 2;
             return t;
         }(),
         "s.mp3",
         {},
         "x",
         "{{if gt .DiscCount 1}}{{.Disc}}-{{end}}{{.Track}} {{.Title}}",
         "x/1-5 Intro.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The rows share titles and the directory x, so what is left of an earlier row could
        // collide with this one or pass for its result.
        testing::removeTree(tmp / "lib");
        testing::removeTree(tmp / "dl");
        tagged(c.fileName, c.tags);
        Env e = env(c.pathTemplate, c.fileTemplate);
        e.insert(e.end(), c.extra.begin(), c.extra.end());
        const RunResult r = run(e);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        // Checks just the one path; the tree is printed when it is missing, to show where the file
        // went.
        EXPECT_TRUE(exists(tmp / ("lib/" + c.want)))
            << ::testing::PrintToString(listTree(tmp / "lib"));
    }
}

TEST_F(Sorting, ACompanionKeepsItsWholeName) {
    tagged("01.mp3", album("T", 1));
    const std::string longName(300, 'c');
    // 250 bytes fit the default limit of 255, so the name is neither cut nor given an extension.
    writeFile(tmp / ("dl/Album/" + longName.substr(0, 250)), "x");
    const RunResult r = run(env("x", "{{.Title}}"));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_TRUE(exists(tmp / ("lib/x/" + longName.substr(0, 250))));
}

// Album directories and companions longer than FILENAME_LIMIT once cleaned are cut, so
// every entry of the album lands in one directory and nothing stays behind.
TEST_F(Sorting, LongAlbumTitlesAndCompanionsAreFiledWholeAtTheDefaultLimit) {
    struct Case {
        const char* what;
        std::string album, directory;
    };
    // The limit counts bytes, not letters. The 140 Greek letters take 2 bytes each, 280 in all,
    // and 127 of them fit (254). The 90 CJK characters take 3 each, 270 in all, and 85 fit (255).
    // The accented first Greek letter also loses its accent.
    const Case cases[] = {
        {"140 Greek letters", repeat("\u03AC\u03B2\u03B3\u03B4", 35),
         repeat("\u03B1\u03B2\u03B3\u03B4", 31) + "\u03B1\u03B2\u03B3"},
        {"90 CJK characters", repeat("\u65E5\u672C\u8A9E", 30),
         repeat("\u65E5\u672C\u8A9E", 28) + "\u65E5"},
        {"a reserved device name", "Nul", "Nul_"},
    };
    const std::string badCompanion = std::string(90, '\xFF') + ".jpg";
    // Here the extension takes four bytes, leaving 251 for the rest: 83 replacement characters of
    // three bytes make 249, and one more would not fit.
    const std::string badCleaned = repeat("\uFFFD", 83) + ".jpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::removeTree(tmp / "lib");
        testing::removeTree(tmp / "dl");
        // Both tracks and the companions must get the same cut name for the album; a difference of
        // one byte between the passes would split it over two directories.
        tagged("01.mp3", testing::albumTrack("One", 1, c.album));
        tagged("02.mp3", testing::albumTrack("Two", 2, c.album));
        writeFile(tmp / ("dl/Album/" + badCompanion), "jpeg");
        writeFile(tmp / "dl/Album/Scans/back.jpg", "back");
        const RunResult r = run(env("{{.Album}}", "{{.Title}}"));
        EXPECT_EQ(r.status, 0) << r.stderrText;
        // Guards the table itself: a wanted name longer than a directory name may be could never
        // be found.
        ASSERT_LE(c.directory.size(), 255u);
        const std::string& d = c.directory;
        // In byte order, so the companion whose name starts with U+FFFD (first byte 0xEF) comes
        // last.
        EXPECT_EQ(listTree(tmp / "lib"),
                  (Lines{d + "/", d + "/One.mp3", d + "/Scans/", d + "/Scans/back.jpg",
                         d + "/Two.mp3", d + "/" + badCleaned}));
        EXPECT_EQ(readFile(tmp / ("lib/" + d + "/" + badCleaned)), "jpeg");
        EXPECT_FALSE(exists(tmp / "dl/Album"));
    }
}

// The destinations are compared before the first move. Otherwise 01.mp3 would already be in the
// library when 02.mp3 met it, and the album would be left in two halves.
TEST_F(Sorting, ACollisionTheScanForeseesMovesNothing) {
    // Two tracks of one title but other bytes: the second would land on the first.
    tagged("01.mp3", album("Same", 1));
    tagged("02.mp3", album("Same", 2));
    writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
    const RunResult r = run(env("x", "{{.Title}}"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.logMessages, (Lines{"found tags, moving based on tags",
                                    "ERROR: file already exists: " + tmp / "lib/x/Same.mp3"}));
    // Neither the first of the two tracks nor the cover has been moved.
    EXPECT_EQ(listTree(tmp / "lib"), Lines{});
    EXPECT_EQ(listTree(tmp / "dl/Album"), (Lines{"01.mp3", "02.mp3", "cover.jpg"}));
}

// One download serves both rows, since a run that ends on a template error leaves it as it was.
TEST_F(Sorting, TemplateErrorsEndTheRunBeforeTheFileMoves) {
    tagged("01.mp3", album("T", 1));
    writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
    struct Case {
        std::string pathTemplate, fileTemplate, message;
    };
    // The first row fails on parsing, the second on a field. A directory is named by album tags
    // alone, so Title is unknown in the path template though it is valid in the one for files.
    const Case cases[] = {
        {"x", "{{foo .Title}}",
         "ERROR: LIBRARY_FILETEMPLATE_FILE: template: line 1: function \"foo\" not defined"},
        {"{{.Title}}", "{{.Title}}",
         "ERROR: LIBRARY_FILETEMPLATE_PATH: template: line 1, column 2: at <.Title>: can't "
         "evaluate field Title (fields: Album, AlbumArtist, Genre, Year)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTemplate);
        const RunResult r = run(env(c.pathTemplate, c.fileTemplate));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages.back(), c.message);
        EXPECT_EQ(listTree(tmp / "dl/Album"), (Lines{"01.mp3", "cover.jpg"}));
    }
}

// The opposite of the test above: the file template is looked at only when a file is to be named
// by it, so a broken one does no harm to a download of companions.
TEST_F(Sorting, ABrokenFileTemplateIsNeverParsedWhenNoFileIsNamed) {
    // The album tags come from a hidden file; pass 1 names no file at all.
    tagged(".hidden.mp3", album("T", 1));
    writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
    // The action is never closed, so any attempt to parse this text would end the run.
    const RunResult r = run(env("x", "{{foo"));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(listTree(tmp / "lib"), (Lines{"x/", "x/cover.jpg"}));
}

// The extension is never cut: .flac needs five bytes and the limit allows three, so no name is
// possible at all. A limit equal to the extension still works, as the row "the extension alone"
// shows.
TEST_F(Sorting, ALimitShorterThanTheExtensionRefusesTheFile) {
    tagged("01.flac", album("T", 1));
    Env e = env("x", "{{.Title}}");
    e.emplace_back("FILENAME_LIMIT", "3");
    const RunResult r = run(e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.logMessages.back(),
        "ERROR: FILENAME_LIMIT 3 is shorter than the extension \".flac\" of dl/Album/01.flac");
    // The refused file stays where it was, under its old name.
    EXPECT_EQ(listTree(tmp / "dl/Album"), Lines{"01.flac"});
}

// 200 files against a limit of 64 open ones: a run that kept each file open from the scan until
// its move would run out of descriptors.
TEST_F(Sorting, MoreFilesThanTheOpenFileLimitAreAllNamedFromTheirTags) {
    for (int i = 1; i <= 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.mp3", i);
        // The titles T1 to T200 all differ, so no two files collide.
        tagged(name, album(std::string("T").append(std::to_string(i)), i), 0);
    }
    const RunResult r = run(env("x", "{{.Title}}"), "dl/Album", 64);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    const Lines tree = listTree(tmp / "lib/x");
    EXPECT_EQ(tree.size(), 200u);
    // A file whose tags could not be read would follow as a companion and keep a name such as
    // 065.mp3. A leading T therefore shows that the name came from the tags, which the count alone
    // would not.
    EXPECT_TRUE(
        std::all_of(tree.begin(), tree.end(), [](const std::string& n) { return n[0] == 'T'; }));
}

}  // namespace
}  // namespace shelver
