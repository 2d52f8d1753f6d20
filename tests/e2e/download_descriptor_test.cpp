// The download is opened once: a link given as the download is refused, and a download
// swapped for a link while the run reads it never brings in what the link points to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "fixtures/aliases.h"
#include "fixtures/held_run.h"
#include "fixtures/id3_builder.h"
#include "fixtures/sample_track.h"

namespace shelver {
namespace {

const std::string kPathTemplate = "{{.AlbumArtist}}/{{.Album}} ({{.Year}})";
const std::string kFileTemplate = "{{printf \"%02d\" .Track}} {{.Title}}";
const std::string kAlbumDir = "Bjork/Homogenic (1997)";

Env environment(const TempDir& tmp) {
    return testing::librarySettings(tmp / "lib", kPathTemplate, kFileTemplate, tmp / "untagged");
}

std::string track(const std::string& title, int64_t number) {
    return testing::mp3WithValues(3, testing::albumTrack(title, number), 64);
}

TEST(DownloadLinks, ALinkGivenAsTheDownloadIsRefusedBeforeAnythingMoves) {
    struct Case {
        std::string name;
        bool tagged;
        std::string argument;
    };
    const Case cases[] = {
        {"tagged target", true, "dl/link"},
        {"tagged target, trailing slash", true, "dl/link/"},
        {"untagged target", false, "dl/link"},
        {"untagged target, trailing slash", false, "dl/link//"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        if (c.tagged) {
            writeFile(tmp / "real/Album/01.mp3", track("Hunter", 1));
        } else {
            writeFile(tmp / "real/Album/notes.txt", "notes");
        }
        writeFile(tmp / "real/Album/cover.jpg", "jpeg");
        makeDirs(tmp / "dl");
        ASSERT_EQ(::symlink("../real/Album", (tmp / "dl/link").c_str()), 0);
        const Snapshot before = snapshot(tmp.path());

        const RunResult r = testing::runIn(tmp.path(), {c.argument}, environment(tmp));
        EXPECT_EQ(r.status, 1) << r.stderrText;
        EXPECT_EQ(r.logMessages, Lines{"ERROR: download directory " + c.argument +
                                       " is a symbolic link; give the directory it points to"});
        EXPECT_EQ(snapshot(tmp.path()), before);
    }
}

// The run is held in its tag read of the first file (a permission event on its open), the
// download is renamed away and a link to another folder put under its name, then the run
// goes on. What it has opened is what it files; the other folder is never touched.
TEST(DownloadSwaps, ADownloadSwappedForALinkDuringTheTagReadNeverMovesWhatTheLinkNames) {
    struct Case {
        std::string name;
        bool tagged;
        Lines libraryTree, holdingTree, realTree;
        Lines messages;  // with TMP for the temporary directory
    };
    const Case cases[] = {
        {"tagged: the companions are listed through the opened directory",
         true,
         {"Bjork/", kAlbumDir + "/", kAlbumDir + "/01 Hunter.mp3", kAlbumDir + "/cover.jpg"},
         {},
         {},
         {"found tags, moving based on tags",
          "moving \"dl/Evil/01.mp3\" => \"TMP/lib/" + kAlbumDir + "/01 Hunter.mp3\"",
          "moving \"dl/Evil/cover.jpg\" => \"TMP/lib/" + kAlbumDir + "/cover.jpg\"",
          "ERROR: remove dl/Evil: replaced since it was opened"}},
        {"untagged: the hand-off renames only the opened directory",
         false,
         {},
         {},
         {"cover.jpg", "notes.txt"},
         {"no tags found, moving to notags folder", "moving \"dl/Evil\" => \"TMP/untagged/Evil\"",
          "ERROR: rename dl/Evil: replaced since it was opened"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        writeFile(tmp / "outside/id_rsa", "private key", 0600);
        writeFile(tmp / "outside/notes.txt", "not the download's");
        if (c.tagged) {
            writeFile(tmp / "dl/Evil/01.mp3", track("Hunter", 1));
        } else {
            writeFile(tmp / "dl/Evil/notes.txt", "notes");
        }
        writeFile(tmp / "dl/Evil/cover.jpg", "jpeg");
        const Snapshot outside = snapshot(tmp / "outside");
        RunResult r;
        {
            testing::OpenHold hold(c.tagged ? tmp / "dl/Evil/01.mp3" : tmp / "dl/Evil/cover.jpg");
            if (!hold.ok()) GTEST_SKIP() << hold.reason();
            testing::HeldRun run({.args = {"dl/Evil"}, .env = environment(tmp), .cwd = tmp.path()},
                                 {});
            ASSERT_EQ(hold.waitOpen(), run.pid());
            ASSERT_EQ(::rename((tmp / "dl/Evil").c_str(), (tmp / "dl/Evil.real").c_str()), 0);
            ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "dl/Evil").c_str()), 0);
            hold.allow();
            // The run's first line waits in the full pipe until it is read.
            r = run.finish();
        }
        Lines messages = c.messages;
        for (std::string& m : messages) {
            for (size_t at; (at = m.find("TMP")) != std::string::npos;)
                m.replace(at, 3, tmp.path());
        }
        EXPECT_EQ(r.status, 1) << r.stderrText;
        EXPECT_EQ(r.logMessages, messages);
        EXPECT_EQ(snapshot(tmp / "outside"), outside);
        EXPECT_EQ(listTree(tmp / "lib"), c.libraryTree);
        EXPECT_EQ(listTree(tmp / "untagged"), c.holdingTree);
        EXPECT_EQ(listTree(tmp / "dl/Evil.real"), c.realTree);
        char target[4096] = {};
        EXPECT_GT(::readlink((tmp / "dl/Evil").c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), tmp / "outside");
    }
}

// The run is held at its first move, a subfolder of the download is renamed away and a link
// to another folder put under its name, then the run goes on. Its tracks, its companions and
// the planned merge of it into a folder the album holds already reach it only through the
// download's descriptor: the link is never followed and the other folder never touched.
TEST(DownloadSwaps, ASubfolderSwappedForALinkAfterThePlanIsNeverFollowed) {
    struct Case {
        std::string name;
        bool trackInSubfolder;  // else only companions, planned to merge into the album's
        int status;
        Lines libraryTree, realTree;
        std::string last;  // the last message, with TMP for the temporary directory
    };
    const Case cases[] = {
        {"a track in the subfolder: its move opens the subfolder without following the link",
         true,
         1,
         {"Bjork/", kAlbumDir + "/", kAlbumDir + "/01 Hunter.mp3"},
         {"02.mp3", "rip.log"},
         "ERROR: open dl/Album/CD2: not a directory"},
        {"companions only: the link itself goes beside the folder the album holds, as a link",
         false,
         0,
         {"Bjork/", kAlbumDir + "/", kAlbumDir + "/01 Hunter.mp3", kAlbumDir + "/Album/",
          kAlbumDir + "/Album/CD2", kAlbumDir + "/CD2/", kAlbumDir + "/CD2/back.jpg"},
         {"rip.log"},
         "moving \"dl/Album/CD2\" => \"TMP/lib/" + kAlbumDir + "/Album/CD2\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        writeFile(tmp / "outside/02.mp3", track("Joga", 2));
        writeFile(tmp / "outside/rip.log", "not the download's");
        writeFile(tmp / "dl/Album/01.mp3", track("Hunter", 1));
        if (c.trackInSubfolder) {
            writeFile(tmp / "dl/Album/CD2/02.mp3", track("Joga", 2));
        } else {
            writeFile(tmp / ("lib/" + kAlbumDir + "/CD2/back.jpg"), "jpeg");
        }
        writeFile(tmp / "dl/Album/CD2/rip.log", "log");
        const Snapshot outside = snapshot(tmp / "outside");
        RunResult r;
        {
            testing::HeldRun run({.args = {"dl/Album"}, .env = environment(tmp), .cwd = tmp.path()},
                                 {"found tags, moving based on tags"});
            ASSERT_TRUE(run.waitHeld());
            ASSERT_EQ(::rename((tmp / "dl/Album/CD2").c_str(), (tmp / "CD2.real").c_str()), 0);
            ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "dl/Album/CD2").c_str()), 0);
            r = run.finish();
        }
        std::string last = c.last;
        for (size_t at; (at = last.find("TMP")) != std::string::npos;)
            last.replace(at, 3, tmp.path());
        EXPECT_EQ(r.status, c.status) << r.stderrText;
        ASSERT_FALSE(r.logMessages.empty()) << r.stderrText;
        EXPECT_EQ(r.logMessages.back(), last) << r.stderrText;
        EXPECT_EQ(snapshot(tmp / "outside"), outside);
        EXPECT_EQ(listTree(tmp / "lib"), c.libraryTree);
        EXPECT_EQ(listTree(tmp / "CD2.real"), c.realTree);
    }
}

// A stop signal while the download's copy of a file the album holds already is removed lets
// that removal end; nothing after it moves or goes, and the run ends as stopped, its plan
// kept in the download for the next run.
TEST(DownloadStops, AStopSignalDuringTheRemovalOfAnIdenticalCopyEndsTheRunAfterIt) {
    struct Case {
        std::string name;
        size_t heldAt;            // index of the log line the run is held in
        Lines download, library;  // as the run leaves them
    };
    const std::string album = kAlbumDir + "/";
    const Case cases[] = {
        {"a track's copy, in pass 1",
         1,
         {".tune-shelver-plan", "02.mp3", "cover.jpg", "notes.txt"},
         {"Bjork/", album, album + "01 Hunter.mp3", album + "cover.jpg"}},
        {"a companion's copy, in pass 2",
         3,
         {".tune-shelver-plan", "notes.txt"},
         {"Bjork/", album, album + "01 Hunter.mp3", album + "02 Joga.mp3", album + "cover.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string hunter = track("Hunter", 1);
        writeFile(tmp / ("lib/" + album + "01 Hunter.mp3"), hunter);
        writeFile(tmp / ("lib/" + album + "cover.jpg"), "jpeg");
        writeFile(tmp / "dl/Album/01.mp3", hunter);
        writeFile(tmp / "dl/Album/02.mp3", track("Joga", 2));
        writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
        writeFile(tmp / "dl/Album/notes.txt", "notes");
        const std::string lib = tmp / "lib/";
        const Lines log = {
            "found tags, moving based on tags",
            "removing \"dl/Album/01.mp3\": the same as \"" + lib + album + "01 Hunter.mp3\"",
            "moving \"dl/Album/02.mp3\" => \"" + lib + album + "02 Joga.mp3\"",
            "removing \"dl/Album/cover.jpg\": the same as \"" + lib + album + "cover.jpg\"",
        };
        RunResult r;
        {
            testing::HeldRun run({.args = {"dl/Album"}, .env = environment(tmp), .cwd = tmp.path()},
                                 Lines(log.begin(), log.begin() + static_cast<long>(c.heldAt)));
            ASSERT_TRUE(run.waitHeld());
            ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
            r = run.finish();
        }
        Lines messages(log.begin(), log.begin() + static_cast<long>(c.heldAt) + 1);
        messages.push_back("ERROR: stopped by SIGTERM");
        EXPECT_EQ(r.status, 1) << r.stderrText;
        EXPECT_EQ(r.logMessages, messages);
        EXPECT_EQ(listTree(tmp / "dl/Album"), c.download);
        EXPECT_EQ(listTree(tmp / "lib"), c.library);
    }
}

}  // namespace
}  // namespace shelver
