// The binary with its library on file systems that fold case (exFAT, FAT and NTFS with
// ignore_case through FUSE) and hold no symbolic links (exFAT and FAT), and with destinations
// longer than a file system takes: what the moves would refuse is foreseen, nothing is split, and
// what cannot be held stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mount.h"
#include "fixtures/sample_track.h"
#include "fixtures/spawned_run.h"
#include "library_run.h"

namespace shelver {
namespace {

using namespace testing::album_layout;
using testing::errorsOf;
using testing::FuseFs;
using testing::fuseFsName;
using testing::FuseMount;
using testing::mp3WithValues;

constexpr FuseFs kFolding[] = {FuseFs::kExfat, FuseFs::kFat, FuseFs::kLowntfs3gIgnoreCase};

// The library and the holding folder on the mount, as a user has them: the names the plan
// looks up in another case to learn that the file system folds it.
void makeRoots(const FuseMount& mount) {
    testing::makeDirs(mount.path() + "/music");
    testing::makeDirs(mount.path() + "/untagged");
}

void track(const std::string& path, const std::string& title, int64_t number) {
    writeFile(path, mp3WithValues(3, testing::albumTrack(title, number), 64));
}

// The preview's JSON lines that list what stays, each entry left for a link not held.
std::string linksLeftInPreview(const Lines& paths) {
    std::string out = "\"leftInPlace\": [\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        out += "    {\n      \"path\": \"" + paths[i] +
               "\",\n      \"because\": \"linkNotHeld\"\n    }" +
               (i + 1 < paths.size() ? ",\n" : "\n");
    }
    return out + "  ]";
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct BothRuns {
    RunResult preview, real;
};

// The preview, then the run, of `dl` with the library and the holding folder given.
BothRuns previewAndRun(const std::string& dl, const std::string& library,
                       const std::string& holding, Env extra = {}) {
    RunOptions options;
    options.args = {"--json", dl};
    options.env = environment(library, holding);
    options.env.insert(options.env.end(), extra.begin(), extra.end());
    options.binary = testing::previewPath();
    BothRuns r;
    r.preview = runTuneShelver(options);
    options.binary.clear();
    r.real = runTuneShelver(options);
    return r;
}

// A download in a fresh tree, to go to the library and the holding folder on an exFAT
// mount made for it, their roots there (mount.ok() is false where exFAT cannot be mounted).
struct ExfatLibrary {
    ExfatLibrary() {
        if (mount.ok()) makeRoots(mount);
    }
    BothRuns previewAndRun() const { return shelver::previewAndRun(dl, library, holding); }

    FuseMount mount{FuseFs::kExfat};
    const TempDir tmp;
    const std::string dl = tmp / "Album";
    const std::string library = mount.path() + "/music";
    const std::string holding = mount.path() + "/untagged";
};

// Whether `part` stands in a run's output; a failure shows the output.
::testing::AssertionResult holds(const std::string& output, const std::string& part) {
    if (output.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << part << " in:\n" << output;
}

// Names that differ only in case are one name on these file systems: the plan sees the
// second as taken and stops before the first moves, as with any shared destination. On a
// file system that keeps case, both are filed.
TEST(FoldingLibraries, NamesThatDifferOnlyInCaseStopThePlanBeforeAnythingMoves) {
    struct Case {
        const char* what;
        std::function<void(const std::string& dl)> build;
        std::string taken;  // below the album's directory
        Lines keptCase;     // the album's directory on a file system that keeps case
    };
    const Case cases[] = {
        {"two tracks titled Intro and intro",
         [](const std::string& dl) {
             track(dl + "/a.mp3", "Intro", 1);
             track(dl + "/b.mp3", "intro", 1);
         },
         "01 intro.mp3",
         {"01 Intro.mp3", "01 intro.mp3"}},
        {"two covers, Cover.jpg and cover.jpg",
         [](const std::string& dl) {
             track(dl + "/a.mp3", "Hunter", 1);
             writeFile(dl + "/Cover.jpg", "front");
             writeFile(dl + "/cover.jpg", "back");
         },
         "cover.jpg",
         {"01 Hunter.mp3", "Cover.jpg", "cover.jpg"}},
    };
    // A file system that cannot be mounted is skipped alone: the others still run.
    std::string skipped;
    for (const FuseFs fs : kFolding) {
        SCOPED_TRACE(fuseFsName(fs));
        FuseMount mount(fs);
        if (!mount.ok()) {
            skipped += std::string(fuseFsName(fs)) + ": " + mount.reason() + "\n";
            continue;
        }
        makeRoots(mount);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const TempDir tmp;
            const std::string dl = tmp / "Album";
            c.build(dl);
            const Snapshot before = snapshot(dl);
            const std::string library = mount.path() + "/music";
            const BothRuns r = previewAndRun(dl, library, mount.path() + "/untagged");
            const Lines error = {"ERROR: file already exists: " + library + "/" + kAlbumDir + "/" +
                                 c.taken};
            EXPECT_EQ(r.preview.status, 1);
            EXPECT_EQ(errorsOf(r.preview), error);
            EXPECT_EQ(r.real.status, 1);
            EXPECT_EQ(errorsOf(r.real), error);
            EXPECT_EQ(snapshot(dl), before);
            EXPECT_EQ(listTree(library), Lines{});
        }
    }
    // The same downloads onto a file system that keeps case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", case kept");
        const TempDir tmp;
        c.build(tmp / "Album");
        const BothRuns r = previewAndRun(tmp / "Album", tmp / "music", tmp / "untagged");
        EXPECT_EQ(r.real.status, 0) << r.real.stderrText;
        EXPECT_EQ(listTree(tmp / ("music/" + kAlbumDir)), c.keptCase);
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Where case is folded, a file `abba` and a directory `ABBA` made for another file are one
// name, whichever the plan meets first: foreseen with the real move's own error, and nothing
// moves. A track with no album goes up beside the album directories, under its title.
TEST(FoldingLibraries, AFileAndADirectoryOfOneFoldedNameStopThePlanInEitherOrder) {
    struct Case {
        const char* what;
        std::string fileSource, directorySource;  // which the listing meets first
        std::string before, after;                // the error, around the library's path
    };
    const Case cases[] = {
        {"the file first", "a", "b", "mkdir ", "/Bjork/ABBA: not a directory"},
        {"the directory first", "b", "a", "file already exists: ", "/Bjork/abba"},
    };
    // A single without an album goes up beside the albums, under its title.
    const auto build = [](const std::string& dl, const Case& c) {
        writeFile(dl + "/" + c.fileSource,
                  mp3WithValues(3, testing::asciiAlbumTrack("abba", 1, ""), 64));
        writeFile(dl + "/" + c.directorySource,
                  mp3WithValues(3, testing::asciiAlbumTrack("Waterloo", 2, "ABBA"), 64));
    };
    const auto settings = [](const std::string& library, const std::string& holding) {
        return testing::librarySettings(library, "{{.AlbumArtist}}", "{{.Album}}/{{.Title}}",
                                        holding);
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FuseMount mount(FuseFs::kExfat);
        if (!mount.ok()) {
            skipped += std::string(c.what) + ": " + mount.reason() + "\n";
            continue;
        }
        makeRoots(mount);
        const std::string library = mount.path() + "/music";
        const TempDir tmp;
        const std::string dl = tmp / "Album";
        build(dl, c);
        const Snapshot before = snapshot(dl);
        RunOptions options;
        options.args = {dl};
        options.env = settings(library, mount.path() + "/untagged");
        for (const bool preview : {true, false}) {
            SCOPED_TRACE(preview ? "preview" : "run");
            options.binary = preview ? testing::previewPath() : std::string();
            const RunResult r = runTuneShelver(options);
            EXPECT_EQ(r.status, 1) << r.stderrText;
            EXPECT_EQ(errorsOf(r), Lines{"ERROR: " + c.before + library + c.after});
            EXPECT_EQ(snapshot(dl), before);
            EXPECT_EQ(listTree(library), Lines{});
        }
    }
    // Where case is kept they are two names, and both are filed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", case kept");
        const TempDir tmp;
        build(tmp / "Album", c);
        RunOptions options;
        options.args = {tmp / "Album"};
        options.env = settings(tmp / "music", tmp / "untagged");
        const RunResult r = runTuneShelver(options);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(listTree(tmp / "music"),
                  (Lines{"Bjork/", "Bjork/ABBA/", "Bjork/ABBA/Waterloo", "Bjork/abba"}));
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// exFAT holds no symbolic links: a link among the companions stays in the download, is
// listed as left, and the album is filed.
TEST(FoldingLibraries, ALinkCompanionStaysInTheDownloadAndTheRunSucceeds) {
    const ExfatLibrary at;
    if (!at.mount.ok()) GTEST_SKIP() << at.mount.reason();
    track(at.dl + "/01.mp3", "Hunter", 1);
    writeFile(at.dl + "/cover.jpg", "jpeg");
    ASSERT_EQ(::symlink("cover.jpg", (at.dl + "/folder.jpg").c_str()), 0);
    const BothRuns r = at.previewAndRun();
    EXPECT_EQ(r.real.status, 0) << r.real.stderrText;
    EXPECT_EQ(errorsOf(r.real), Lines{});
    EXPECT_EQ(listTree(at.library), (Lines{"Bjork/", kAlbumDir + "/", kAlbumDir + "/01 Hunter.mp3",
                                           kAlbumDir + "/cover.jpg"}));
    EXPECT_EQ(listTree(at.dl), Lines{"folder.jpg"});
    EXPECT_TRUE(holds(r.real.stdoutText, "\"outcome\":\"filed\""));
    EXPECT_TRUE(holds(r.real.stdoutText, "\"left\":[\"folder.jpg\"]"));
}

// exFAT holds no symbolic links. A link among the tagged tracks (read through for its tags)
// and one inside a companion tree stay in the download, which stays for them; the rest is
// filed, the run succeeds, and the preview shows the same links left.
TEST(FoldingLibraries, LinksAmongTheTracksAndInsideACompanionTreeStayAndThePreviewAgrees) {
    const ExfatLibrary at;
    if (!at.mount.ok()) GTEST_SKIP() << at.mount.reason();
    const std::string& dl = at.dl;
    track(dl + "/01.mp3", "Hunter", 1);
    track(at.tmp / "elsewhere/joga.mp3", "Joga", 2);
    testing::makeDirs(dl + "/Scans");
    ASSERT_EQ(::symlink((at.tmp / "elsewhere/joga.mp3").c_str(), (dl + "/02.mp3").c_str()), 0);
    writeFile(dl + "/Scans/back.jpg", "back");
    ASSERT_EQ(::symlink("back.jpg", (dl + "/Scans/front.jpg").c_str()), 0);
    const BothRuns r = at.previewAndRun();
    EXPECT_EQ(r.preview.status, 0) << r.preview.stderrText;
    EXPECT_TRUE(
        holds(r.preview.stdoutText, linksLeftInPreview({dl + "/02.mp3", dl + "/Scans/front.jpg"})));
    // Nowhere else: neither link is among the moves.
    EXPECT_EQ(occurrences(r.preview.stdoutText, dl + "/02.mp3"), 1u);
    EXPECT_EQ(occurrences(r.preview.stdoutText, "front.jpg"), 1u);
    EXPECT_EQ(r.real.status, 0) << r.real.stderrText;
    EXPECT_EQ(errorsOf(r.real), Lines{});
    EXPECT_EQ(listTree(at.library), (Lines{"Bjork/", kAlbumDir + "/", kAlbumDir + "/01 Hunter.mp3",
                                           kAlbumDir + "/Scans/", kAlbumDir + "/Scans/back.jpg"}));
    EXPECT_EQ(listTree(dl), (Lines{"02.mp3", "Scans/", "Scans/front.jpg"}));
    EXPECT_TRUE(holds(r.real.stdoutText, "\"outcome\":\"filed\""));
    EXPECT_TRUE(holds(r.real.stdoutText, "\"left\":[\"02.mp3\",\"Scans/front.jpg\"]"));
}

// A link inside a tree handed off to exFAT stays where it is, with its directory; the rest
// of the tree is handed off.
TEST(FoldingLibraries, ALinkInsideAHandedOffTreeStaysAndTheRestIsHandedOff) {
    const ExfatLibrary at;
    if (!at.mount.ok()) GTEST_SKIP() << at.mount.reason();
    writeFile(at.dl + "/notes.txt", "notes");
    writeFile(at.dl + "/Scans/back.jpg", "back");
    ASSERT_EQ(::symlink("back.jpg", (at.dl + "/Scans/front.jpg").c_str()), 0);
    const BothRuns r = at.previewAndRun();
    EXPECT_EQ(r.preview.status, 0) << r.preview.stderrText;
    EXPECT_TRUE(holds(r.preview.stdoutText, linksLeftInPreview({at.dl + "/Scans/front.jpg"})));
    EXPECT_EQ(r.real.status, 0) << r.real.stderrText;
    EXPECT_EQ(listTree(at.holding),
              (Lines{"Album/", "Album/Scans/", "Album/Scans/back.jpg", "Album/notes.txt"}));
    EXPECT_EQ(listTree(at.dl), (Lines{"Scans/", "Scans/front.jpg"}));
    EXPECT_TRUE(holds(r.real.stdoutText, "\"outcome\":\"handed-off\""));
    EXPECT_TRUE(holds(r.real.stdoutText, "\"left\":[\"Scans/front.jpg\"]"));
}

// A tree handed off to another file system has the names inside it cleaned as every
// destination name is, so exFAT keeps `a:b.txt` (as `a_b.txt`); the record lists each
// name that changed.
TEST(FoldingLibraries, AHandedOffTreeHasItsNamesCleanedAndTheRecordListsThem) {
    const ExfatLibrary at;
    if (!at.mount.ok()) GTEST_SKIP() << at.mount.reason();
    const std::string &dl = at.dl, &holding = at.holding;
    writeFile(dl + "/a:b.txt", "colon");
    writeFile(dl + "/plain.txt", "plain");
    writeFile(dl + "/Scans?/CON.jpg", "scan");
    const BothRuns r = at.previewAndRun();
    EXPECT_EQ(r.real.status, 0) << r.real.stderrText;
    EXPECT_EQ(listTree(holding), (Lines{"Album/", "Album/Scans_/", "Album/Scans_/CON_.jpg",
                                        "Album/a_b.txt", "Album/plain.txt"}));
    EXPECT_EQ(readFile(holding + "/Album/a_b.txt"), "colon");
    EXPECT_FALSE(exists(dl));
    const std::string renamed = "\"renamed\":[{\"from\":\"" + dl + "/Scans?\",\"to\":\"" + holding +
                                "/Album/Scans_\"},{\"from\":\"" + dl + "/a:b.txt\",\"to\":\"" +
                                holding + "/Album/a_b.txt\"},{\"from\":\"" + dl +
                                "/Scans?/CON.jpg\",\"to\":\"" + holding +
                                "/Album/Scans_/CON_.jpg\"}]";
    EXPECT_TRUE(holds(r.real.stdoutText, renamed));
}

// Two entries of a handed-off tree that clean, or fold, to one name cannot both cross:
// foreseen, and nothing moves.
TEST(FoldingLibraries, EntriesOfAHandedOffTreeThatBecomeOneNameAreForeseen) {
    FuseMount mount(FuseFs::kExfat);
    if (!mount.ok()) GTEST_SKIP() << mount.reason();
    makeRoots(mount);
    struct Case {
        const char* what;
        Lines names;
        std::string taken;
    };
    const Case cases[] = {
        {"cleaned alike", {"a:b.txt", "a_b.txt"}, "a_b.txt"},
        {"folded alike", {"Notes.txt", "notes.txt"}, "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir tmp;
        const std::string dl = tmp / "Album";
        for (const std::string& name : c.names) writeFile(dl + "/" + name, name);
        const Snapshot before = snapshot(dl);
        const std::string holding = mount.path() + "/untagged";
        const BothRuns r = previewAndRun(dl, mount.path() + "/music", holding);
        const Lines error = {"ERROR: file already exists: " + holding + "/Album/" + c.taken};
        EXPECT_EQ(errorsOf(r.preview), error);
        EXPECT_EQ(r.real.status, 1);
        EXPECT_EQ(errorsOf(r.real), error);
        EXPECT_EQ(snapshot(dl), before);
        EXPECT_EQ(listTree(holding), Lines{});
    }
}

// Each level is cut to FILENAME_LIMIT, but many levels can still pass the longest path the
// system takes: the plan foresees the mkdir that would fail, and nothing moves.
TEST(Limits, APathLongerThanTheSystemTakesIsForeseenAndNothingMoves) {
    const TempDir tmp;
    const std::string dl = tmp / "Album";
    const std::string album(200, 'a');
    writeFile(dl + "/01.mp3", mp3WithValues(3, testing::albumTrack("Hunter", 1, album), 64));
    writeFile(dl + "/cover.jpg", "jpeg");
    const Snapshot before = snapshot(dl);
    std::string levels = "{{.Album}}";
    for (int i = 0; i < 24; ++i) levels += "/{{.Album}}";
    std::string prefix = tmp / "music";
    while (prefix.size() < 4096) prefix += "/" + album;
    RunOptions options;
    options.args = {dl};
    options.env = testing::librarySettings(tmp / "music", levels, kFileTemplate, tmp / "untagged");
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "preview" : "run");
        options.binary = preview ? testing::previewPath() : std::string();
        const RunResult r = runTuneShelver(options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(errorsOf(r), Lines{"ERROR: mkdir " + prefix + ": file name too long"});
        EXPECT_EQ(snapshot(dl), before);
        // The run makes the library's root for its lock on it, and nothing below it.
        EXPECT_EQ(exists(tmp / "music") ? listTree(tmp / "music") : Lines{"none"},
                  preview ? Lines{"none"} : Lines{});
    }
}

}  // namespace
}  // namespace shelver
