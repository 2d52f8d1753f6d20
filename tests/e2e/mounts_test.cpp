// The binary on the layouts people run it in: downloads, library and holding folder on
// separate mounts, a library on a FUSE file system shared by runs started at once, and a
// run stopped by a signal while it copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mount.h"
#include "fixtures/open_gate.h"
#include "fixtures/sample_track.h"
#include "fixtures/spawned_run.h"
#include "library_run.h"

namespace shelver {
namespace {

using namespace testing::album_layout;
using testing::albumTrack;
using testing::BindMount;
using testing::errorsOf;
using testing::ExfatMount;
using testing::hasTemporary;
using testing::messagesOf;
using testing::mp3WithValues;
using testing::Spawned;
using testing::spawnRun;
using testing::TmpfsMount;
using testing::waitForRun;

// docker-compose volumes: three mounts, even of one disk, so every rename between them
// fails as one between file systems does.
TEST(SeparateVolumes, ATaggedAlbumWithItsFoldersAndAnUntaggedDownloadArriveWhole) {
    BindMount downloads, library, holding;
    for (const BindMount* m : {&downloads, &library, &holding}) {
        if (!m->ok()) GTEST_SKIP() << m->reason();
    }
    struct Case {
        std::string name;
        std::function<void(const std::string& dl)> build;
        Lines libraryTree, holdingTree;
    };
    const Case cases[] = {
        {"a tagged album with scans, a cover and a link",
         [](const std::string& dl) {
             testing::writeMp3(dl + "/01.mp3", albumTrack("Hunter", 1));
             testing::writeMp3(dl + "/02.mp3", albumTrack("Joga", 2));
             writeFile(dl + "/cover.jpg", "jpeg");
             writeFile(dl + "/Scans/back.jpg", "back");
             writeFile(dl + "/Scans/Inlay/1.png", "png");
             ASSERT_EQ(::symlink("cover.jpg", (dl + "/folder.jpg").c_str()), 0);
         },
         {"Bjork/", kAlbumDir + "/", kAlbumDir + "/01 Hunter.mp3", kAlbumDir + "/02 Joga.mp3",
          kAlbumDir + "/Scans/", kAlbumDir + "/Scans/Inlay/", kAlbumDir + "/Scans/Inlay/1.png",
          kAlbumDir + "/Scans/back.jpg", kAlbumDir + "/cover.jpg", kAlbumDir + "/folder.jpg"},
         {}},
        {"an untagged download in nested folders",
         [](const std::string& dl) {
             writeFile(dl + "/track01.mp3", std::string(4096, '\0'));
             writeFile(dl + "/CD1/a.flac", "a");
             writeFile(dl + "/CD2/Extras/b.txt", "b");
         },
         {},
         {"Album/", "Album/CD1/", "Album/CD1/a.flac", "Album/CD2/", "Album/CD2/Extras/",
          "Album/CD2/Extras/b.txt", "Album/track01.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dl = downloads.path() + "/Album";
        c.build(dl);
        RunOptions options;
        options.args = {dl};
        options.env = environment(library.path() + "/music", holding.path() + "/untagged");
        const RunResult r = runTuneShelver(options);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(listTree(library.path() + "/music"), c.libraryTree);
        EXPECT_EQ(listTree(holding.path() + "/untagged"), c.holdingTree);
        EXPECT_FALSE(exists(dl));
        if (!c.libraryTree.empty()) {
            EXPECT_EQ(readFile(library.path() + "/music/" + kAlbumDir + "/Scans/Inlay/1.png"),
                      "png");
        }
        testing::removeTree(library.path() + "/music");
        testing::removeTree(holding.path() + "/untagged");
    }
}

// A run stopped while it copies removes the temporary it writes and ends with one ERROR
// line. The run is paused the moment its temporary appears and signalled then, so the
// signal lands mid-copy; whatever the timing, the outcome must be one of the two whole ones.
TEST(StopSignals, RemoveTheTemporaryBeingWrittenAndEndTheRunWithOneErrorLine) {
    struct Case {
        int signal;
        std::string name;
        bool tree;  // the untagged hand-off copies a tree, a tagged track one file
    };
    const Case cases[] = {
        {SIGTERM, "SIGTERM", true},  {SIGINT, "SIGINT", true},  {SIGHUP, "SIGHUP", true},
        {SIGTERM, "SIGTERM", false}, {SIGINT, "SIGINT", false}, {SIGHUP, "SIGHUP", false},
    };
    const std::string big(48 << 20, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.tree ? " copying a tree" : " copying a file"));
        TmpfsMount other("256m");
        if (!other.ok()) GTEST_SKIP() << other.reason();
        TempDir tmp;
        const std::string library = other.path() + "/lib", holding = other.path() + "/untagged";
        // The directory the temporary appears in exists before the run, to be watched.
        const std::string watched = c.tree ? holding : library + "/" + kAlbumDir;
        testing::makeDirs(watched);
        if (c.tree) {
            writeFile(tmp / "dl/Album/notes.txt", "notes");
            writeFile(tmp / "dl/Album/Disc/big.wav", big);
        } else {
            testing::writeMp3(tmp / "dl/Album/01.mp3", albumTrack("Hunter", 1), big.size());
        }
        const std::string original = c.tree ? "" : readFile(tmp / "dl/Album/01.mp3");

        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, watched.c_str(), IN_CREATE), 0);
        const Spawned run =
            spawnRun("dl/Album", tmp.path(), environment(library, holding), tmp / "stderr");
        ASSERT_GT(run.pid, 0);
        alignas(inotify_event) char events[4096];
        for (bool seen = false; !seen;) {
            const ssize_t n = ::read(watch, events, sizeof events);
            ASSERT_GT(n, 0);
            for (char* p = events; p < events + n;) {
                const auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len > 0 && std::string(e->name).starts_with(".tune-shelver-")) seen = true;
                p += sizeof(inotify_event) + e->len;
            }
        }
        ::kill(run.pid, SIGSTOP);
        ::kill(run.pid, c.signal);
        ::kill(run.pid, SIGCONT);
        const int status = waitForRun(run.pid);
        ::close(watch);

        const Lines messages = messagesOf(run);
        EXPECT_EQ(status, 1) << readFile(run.stderrPath);
        EXPECT_EQ(errorsOf(messages), Lines{"ERROR: stopped by " + c.name});
        EXPECT_EQ(messages.back(), "ERROR: stopped by " + c.name);
        EXPECT_FALSE(hasTemporary(listTree(other.path())));
        // Each file is whole at its source or whole at its destination.
        if (c.tree) {
            const std::string at =
                exists(tmp / "dl/Album/Disc/big.wav") ? tmp / "dl/Album" : holding + "/Album";
            EXPECT_EQ(readFile(at + "/Disc/big.wav"), big);
            EXPECT_EQ(readFile(at + "/notes.txt"), "notes");
        } else {
            const std::string placed = library + "/" + kAlbumDir + "/01 Hunter.mp3";
            EXPECT_EQ(readFile(exists(tmp / "dl/Album/01.mp3") ? tmp / "dl/Album/01.mp3" : placed),
                      original);
        }
    }
}

// Outside a copy nothing is half written: a stop in the pause before the second look at a
// download that a hidden file keeps from being empty cuts the pause short, and the run ends
// with one ERROR line, nothing more moved. The file appears after the listing, as a part
// file of a download still being written does, while the run is held in its tag read.
TEST(StopSignals, EndARunBetweenMovesAtOnceWithOneErrorLine) {
    TempDir tmp;
    testing::writeMp3(tmp / "dl/Album/01.mp3", albumTrack("Hunter", 1));
    testing::OpenGate gate(tmp / "dl/Album/01.mp3");
    if (!gate.ok()) GTEST_SKIP() << gate.reason();
    const Spawned run = spawnRun("dl/Album", tmp.path(), environment(tmp / "lib", tmp / "untagged"),
                                 tmp / "stderr");
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(gate.waitForOpen()) << "the run never read the tags";
    writeFile(tmp / "dl/Album/.hidden", "stays");
    gate.release();
    ::usleep(300 * 1000);
    ::kill(run.pid, SIGTERM);
    EXPECT_EQ(waitForRun(run.pid), 1);
    const Lines messages = messagesOf(run);
    EXPECT_EQ(errorsOf(messages), Lines{"ERROR: stopped by SIGTERM"});
    EXPECT_EQ(messages.back(), "ERROR: stopped by SIGTERM");
    EXPECT_EQ(readFile(tmp / "dl/Album/.hidden"), "stays");
}

// A subfolder swapped for a link while the file beside it is copied to another file system
// is never followed. The run is held in its open of that file by a permission watch (the open
// waits for this test's answer), the swap is made, and then the run goes on.
TEST(TreeCopySwaps, ASubfolderSwappedForALinkMidCopyFailsTheMoveAndNothingOutsideIsCopied) {
    TmpfsMount other("64m");
    if (!other.ok()) GTEST_SKIP() << other.reason();
    TempDir tmp;
    writeFile(tmp / "outside/id_rsa", "private key", 0600);
    writeFile(tmp / "dl/Album/notes.txt", "notes");
    writeFile(tmp / "dl/Album/Disc/big.wav", std::string(1 << 20, 'x'));
    writeFile(tmp / "dl/Album/Disc/Scans/back.jpg", "back");
    const std::string holding = other.path() + "/untagged";
    testing::makeDirs(holding);

    const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (watch < 0) GTEST_SKIP() << "no fanotify permission events: " << std::strerror(errno);
    if (::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                        (tmp / "dl/Album/Disc/big.wav").c_str()) != 0) {
        ::close(watch);
        GTEST_SKIP() << "no fanotify permission events: " << std::strerror(errno);
    }
    auto env = environment(tmp / "lib", holding);
    env.emplace_back("LIBRARY_FILE_MODE", "0644");
    const Spawned run = spawnRun("dl/Album", tmp.path(), env, tmp / "stderr");
    ASSERT_GT(run.pid, 0);
    // The run's open of the file, after the check and with the copy begun; the opens
    // before it (the scan reads the file's tags) are let through.
    fanotify_event_metadata event{};
    bool copying = false;
    for (int open = 0; open < 4 && !copying; ++open) {
        pollfd ready{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 60'000), 1) << "the run never opened the file";
        ASSERT_EQ(::read(watch, &event, sizeof event), ssize_t(sizeof event));
        EXPECT_EQ(event.pid, run.pid);
        copying = hasTemporary(listTree(holding));
        if (copying) break;
        const fanotify_response allow{event.fd, FAN_ALLOW};
        ASSERT_EQ(::write(watch, &allow, sizeof allow), ssize_t(sizeof allow));
        ::close(event.fd);
    }
    ASSERT_EQ(::rename((tmp / "dl/Album/Disc/Scans").c_str(), (tmp / "Scans.real").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "dl/Album/Disc/Scans").c_str()), 0);
    const fanotify_response allow{event.fd, FAN_ALLOW};
    ASSERT_EQ(::write(watch, &allow, sizeof allow), ssize_t(sizeof allow));
    ::close(event.fd);
    const int status = waitForRun(run.pid);
    ::close(watch);
    EXPECT_TRUE(copying);

    EXPECT_EQ(status, 1) << readFile(run.stderrPath);
    EXPECT_EQ(errorsOf(messagesOf(run)),
              Lines{"ERROR: read dl/Album/Disc/Scans: changed type during the copy"});
    // Nothing placed, nothing left half made; the download as the swap left it.
    EXPECT_EQ(listTree(other.path()), Lines{"untagged/"});
    EXPECT_EQ(listTree(tmp / "dl"), (Lines{"Album/", "Album/Disc/", "Album/Disc/Scans",
                                           "Album/Disc/big.wav", "Album/notes.txt"}));
    struct stat key {};
    ASSERT_EQ(::stat((tmp / "outside/id_rsa").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(tmp / "outside/id_rsa"), "private key");
}

// Without the no-replace rename (exFAT through FUSE), runs started at once that race for
// the same names: each name is won by one run, no file is lost or replaced, and a run
// that reports success has every file of its own in the library.
TEST(FuseLibrary, TwentyRunsAtOnceLoseNothingAndEachNameHasOneWinner) {
    struct Case {
        std::string name;
        bool downloadsOnTheLibrarysFileSystem;
    };
    const Case cases[] = {{"downloads copied in", false}, {"downloads renamed in", true}};
    constexpr int kRuns = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExfatMount exfat;
        if (!exfat.ok()) GTEST_SKIP() << exfat.reason();
        TempDir tmp;
        const std::string downloads =
            c.downloadsOnTheLibrarysFileSystem ? exfat.path() + "/downloads" : tmp / "downloads";
        const std::string library = exfat.path() + "/lib";
        std::map<std::string, std::pair<int, std::string>> sources;  // content -> run, name
        for (int i = 0; i < kRuns; ++i) {
            for (int track = 1; track <= 2; ++track) {
                // The same tags, so the same destinations, but bytes of each run's own.
                const std::string bytes =
                    mp3WithValues(3, albumTrack(track == 1 ? "Hunter" : "Joga", track), 64 + i);
                const std::string name = track == 1 ? "01.mp3" : "02.mp3";
                writeFile(downloads + "/dl-" + std::to_string(i) + "/" + name, bytes);
                sources[bytes] = {i, name};
            }
        }
        std::vector<Spawned> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(spawnRun(downloads + "/dl-" + std::to_string(i), tmp.path(),
                                    environment(library, exfat.path() + "/untagged"),
                                    tmp / ("stderr-" + std::to_string(i))));
            ASSERT_GT(runs.back().pid, 0);
        }
        std::vector<int> statuses;
        for (const Spawned& r : runs) statuses.push_back(waitForRun(r.pid));

        const Lines tree = listTree(library);
        EXPECT_EQ(tree, (Lines{"Bjork/", kAlbumDir + "/", kAlbumDir + "/01 Hunter.mp3",
                               kAlbumDir + "/02 Joga.mp3"}));
        std::set<std::pair<int, std::string>> placed;
        for (const std::string name : {"01 Hunter.mp3", "02 Joga.mp3"}) {
            const std::string bytes = readFile(library + "/" + kAlbumDir + "/" + name);
            ASSERT_TRUE(sources.contains(bytes)) << name << " holds no run's file whole";
            placed.insert(sources[bytes]);
        }
        int lost = 0;
        for (const auto& [bytes, origin] : sources) {
            const std::string at =
                downloads + "/dl-" + std::to_string(origin.first) + "/" + origin.second;
            const bool atSource = exists(at) && readFile(at) == bytes;
            if (!atSource && !placed.contains(origin)) ++lost;
        }
        EXPECT_EQ(lost, 0);
        for (int i = 0; i < kRuns; ++i) {
            SCOPED_TRACE("run " + std::to_string(i));
            const Lines errors = errorsOf(messagesOf(runs[static_cast<size_t>(i)]));
            if (statuses[static_cast<size_t>(i)] == 0) {
                EXPECT_TRUE(placed.contains({i, "01.mp3"}) && placed.contains({i, "02.mp3"}));
                EXPECT_EQ(errors, Lines{});
            } else {
                EXPECT_EQ(statuses[static_cast<size_t>(i)], 1);
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_TRUE(errors[0].starts_with("ERROR: file already exists: " + library))
                    << errors[0];
            }
        }
        EXPECT_FALSE(hasTemporary(listTree(exfat.path())));
    }
}

}  // namespace
}  // namespace shelver
