// The binary with its library on the FUSE file systems that lack the no-replace rename:
// rclone over a local folder (both cache modes), FAT, NTFS through both drivers and exFAT.
// Albums arrive whole, racing runs lose and replace nothing, and a copy goes on where the
// file system has no chmod unless a mode was asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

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
using testing::hasTemporary;
using testing::messagesOf;
using testing::mp3WithValues;
using testing::Spawned;

constexpr FuseFs kAllFuse[] = {
    FuseFs::kRcloneCacheOff, FuseFs::kRcloneCacheWrites,   FuseFs::kFat,  FuseFs::kNtfs3g,
    FuseFs::kLowntfs3g,      FuseFs::kLowntfs3gIgnoreCase, FuseFs::kExfat};

// lowntfs-3g ignoring case lists every name in lower case, though it keeps each as it was
// created: the tree as such a mount lists it.
Lines asListed(FuseFs fs, Lines tree) {
    if (fs != FuseFs::kLowntfs3gIgnoreCase) return tree;
    for (std::string& line : tree) {
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

// Where the downloads of a case live: on the library's own file system, so that each entry
// moves within it, or elsewhere, so that each is copied in.
enum class Downloads { kOnTheMount, kElsewhere };

struct Placement {
    FuseFs fs;
    Downloads downloads;
};

std::vector<Placement> everyPlacement() {
    std::vector<Placement> out;
    for (FuseFs fs : kAllFuse) {
        out.push_back({fs, Downloads::kOnTheMount});
        out.push_back({fs, Downloads::kElsewhere});
    }
    return out;
}

std::string traceOf(const Placement& p) {
    return std::string(fuseFsName(p.fs)) +
           (p.downloads == Downloads::kOnTheMount ? ", moved within it" : ", copied in");
}

// The folder a case's downloads go in: on the mount or in the case's own tree.
std::string downloadsRoot(const Placement& p, const FuseMount& mount, const TempDir& tmp) {
    return p.downloads == Downloads::kOnTheMount ? mount.path() : tmp.path();
}

// Runs `test` for every placement, each with the mount made for it and a fresh tree; those
// whose file system cannot be mounted are passed over and told in what it returns.
std::string forEachPlacement(
    const std::function<void(const Placement&, FuseMount&, const TempDir&)>& test) {
    std::string skipped;
    for (const Placement& p : everyPlacement()) {
        SCOPED_TRACE(traceOf(p));
        FuseMount mount(p.fs);
        if (!mount.ok()) {
            skipped += traceOf(p) + ": " + mount.reason() + "\n";
            continue;
        }
        const TempDir tmp;
        test(p, mount, tmp);
    }
    return skipped;
}

// The library and the holding folder on the mount.
Env libraryOn(const FuseMount& mount) {
    return environment(mount.path() + "/lib", mount.path() + "/untagged");
}

// Companion trees, which move as directories (where renaming over an empty directory is
// refused, entry by entry), and a track and a folder whose names fill nearly the 255 bytes a
// name may have (NTFS leaves a stray entry beside a long name renamed over another).
TEST(FuseLibraries, AnAlbumWithScansAndNamesOfTheWholeLimitArriveWhole) {
    const std::string longTitle(255 - std::string("02 .mp3").size(), 'x');
    const std::string longFolder(250, 'd');
    const Lines expected = {"Bjork/",
                            kAlbumDir + "/",
                            kAlbumDir + "/01 Hunter.mp3",
                            kAlbumDir + "/02 " + longTitle + ".mp3",
                            kAlbumDir + "/Scans/",
                            kAlbumDir + "/Scans/Inlay/",
                            kAlbumDir + "/Scans/Inlay/1.png",
                            kAlbumDir + "/Scans/back.jpg",
                            kAlbumDir + "/cover.jpg",
                            kAlbumDir + "/" + longFolder + "/",
                            kAlbumDir + "/" + longFolder + "/notes.txt"};
    const std::string skipped =
        forEachPlacement([&](const Placement& p, FuseMount& mount, const TempDir& tmp) {
            const std::string dl = downloadsRoot(p, mount, tmp) + "/dl/Album";
            const std::string track1 = mp3WithValues(3, testing::albumTrack("Hunter", 1), 64);
            const std::string track2 = mp3WithValues(3, testing::albumTrack(longTitle, 2), 96);
            writeFile(dl + "/01.mp3", track1);
            writeFile(dl + "/02.mp3", track2);
            writeFile(dl + "/cover.jpg", "jpeg");
            writeFile(dl + "/Scans/back.jpg", "back");
            writeFile(dl + "/Scans/Inlay/1.png", "png");
            writeFile(dl + "/" + longFolder + "/notes.txt", "notes");
            RunOptions options;
            options.args = {dl};
            options.env = libraryOn(mount);
            const RunResult r = runTuneShelver(options);
            EXPECT_EQ(r.status, 0) << r.stderrText;
            EXPECT_FALSE(exists(dl));
            std::string library = mount.path() + "/lib";
            for (int look = 0; look < 2; ++look) {
                // The second look is at rclone's backing folder, which lists names as they are.
                const Lines listed = look == 0 ? asListed(p.fs, expected) : expected;
                EXPECT_EQ(listTree(library), listed);
                const std::string album = library + "/" + kAlbumDir;
                if (listTree(library) == listed) {
                    EXPECT_EQ(readFile(album + "/01 Hunter.mp3"), track1);
                    EXPECT_EQ(readFile(album + "/02 " + longTitle + ".mp3"), track2);
                    EXPECT_EQ(readFile(album + "/Scans/Inlay/1.png"), "png");
                    EXPECT_EQ(readFile(album + "/Scans/back.jpg"), "back");
                }
                // What rclone has written back, once it has ended.
                if (mount.backing().empty()) break;
                mount.unmount();
                library = mount.backing() + "/lib";
            }
        });
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

std::string runName(int i) {
    return "dl-" + std::to_string(i);
}

// Runs started at once on copies of one album with bytes of their own: each name is won by
// one run, no file is lost or replaced, a run that reports success has every file of its own
// in the library, and no temporary is left; for rclone also in the folder it writes back to.
TEST(FuseLibraries, RacingRunsLoseNothingReplaceNothingAndLeaveNoTemporary) {
    constexpr int kRuns = 12;
    const std::string skipped = forEachPlacement([&](const Placement& p, FuseMount& mount,
                                                     const TempDir& tmp) {
        const std::string downloads = downloadsRoot(p, mount, tmp) + "/downloads";
        std::map<std::string, std::pair<int, std::string>> sources;  // content -> run, name
        for (int i = 0; i < kRuns; ++i) {
            for (int track = 1; track <= 2; ++track) {
                const std::string bytes = mp3WithValues(
                    3, testing::albumTrack(track == 1 ? "Hunter" : "Joga", track), 64 + i);
                const std::string name = track == 1 ? "01.mp3" : "02.mp3";
                writeFile(downloads + "/" + runName(i) + "/" + name, bytes);
                sources[bytes] = {i, name};
            }
        }
        std::vector<Spawned> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(testing::spawnRun(downloads + "/" + runName(i), tmp.path(),
                                             libraryOn(mount),
                                             tmp / ("stderr-" + std::to_string(i))));
            ASSERT_GT(runs.back().pid, 0);
        }
        std::vector<int> statuses;
        for (const Spawned& r : runs) statuses.push_back(testing::waitForRun(r.pid));

        std::string library = mount.path() + "/lib";
        std::string downloadsSeen = downloads;
        for (int look = 0; look < 2; ++look) {
            SCOPED_TRACE(look == 0 ? "through the mount" : "in rclone's backing folder");
            const Lines tree = listTree(library);
            const Lines filed = {"Bjork/", kAlbumDir + "/", kAlbumDir + "/01 Hunter.mp3",
                                 kAlbumDir + "/02 Joga.mp3"};
            EXPECT_EQ(tree, look == 0 ? asListed(p.fs, filed) : filed);
            std::set<std::pair<int, std::string>> placed;
            for (const std::string name : {"01 Hunter.mp3", "02 Joga.mp3"}) {
                const std::string at = library + "/" + kAlbumDir + "/" + name;
                if (!exists(at)) continue;
                const std::string bytes = readFile(at);
                if (sources.contains(bytes)) {
                    placed.insert(sources[bytes]);
                } else {
                    ADD_FAILURE() << name << " holds no run's file whole (" << bytes.size()
                                  << " bytes)";
                }
            }
            int lost = 0;
            for (const auto& [bytes, origin] : sources) {
                const std::string at =
                    downloadsSeen + "/" + runName(origin.first) + "/" + origin.second;
                const bool atSource = exists(at) && readFile(at) == bytes;
                if (!atSource && !placed.contains(origin)) ++lost;
            }
            EXPECT_EQ(lost, 0);
            for (int i = 0; i < kRuns; ++i) {
                const size_t n = static_cast<size_t>(i);
                const Lines errors = errorsOf(messagesOf(runs[n]));
                if (statuses[n] == 0) {
                    EXPECT_TRUE(placed.contains({i, "01.mp3"}) && placed.contains({i, "02.mp3"}))
                        << "run " << i << " succeeded, yet a file of its own was replaced";
                    EXPECT_EQ(errors, Lines{}) << "run " << i;
                } else {
                    EXPECT_EQ(statuses[n], 1) << "run " << i;
                    ASSERT_EQ(errors.size(), 1u) << "run " << i;
                    EXPECT_TRUE(errors[0].starts_with("ERROR: file already exists: "))
                        << "run " << i << ": " << errors[0];
                }
            }
            EXPECT_FALSE(hasTemporary(listTree(library)));
            if (mount.backing().empty()) break;
            mount.unmount();
            library = mount.backing() + "/lib";
            if (p.downloads == Downloads::kOnTheMount)
                downloadsSeen = mount.backing() + "/downloads";
        }
    });
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// FAT has no chmod: a copied tree goes on without the modes it cannot set, unless a mode was
// asked for; then the plan foresees the chmod error the move would give, the preview shows
// it, and nothing moves, even where the tracks alone would have moved (the album's directory
// is there already and only the companion tree gets a mode).
TEST(FatLibrary, ACopyGoesOnWithoutModesUnlessAModeIsAskedFor) {
    struct Case {
        std::string name;
        bool tagged;
        Env extra;
        int status;
        std::string error;  // after the mount's path
        bool albumThere = false;
    };
    const Case cases[] = {
        {"an untagged tree, no modes asked for", false, {}, 0, ""},
        {"a tagged album with Scans/, no modes asked for", true, {}, 0, ""},
        {"an untagged tree with LIBRARY_FILE_MODE",
         false,
         {{"LIBRARY_FILE_MODE", "0640"}},
         1,
         "/untagged/Album/track01.mp3: function not implemented"},
        {"a tagged album with LIBRARY_FILE_MODE",
         true,
         {{"LIBRARY_FILE_MODE", "0640"}},
         1,
         "/lib/" + kAlbumDir + "/01 Hunter.mp3: function not implemented"},
        {"an untagged tree with LIBRARY_DIR_MODE",
         false,
         {{"LIBRARY_DIR_MODE", "0750"}},
         1,
         "/untagged: function not implemented"},
        {"a tagged album with Scans/ into its existing directory, with LIBRARY_DIR_MODE",
         true,
         {{"LIBRARY_DIR_MODE", "0750"}},
         1,
         "/lib/" + kAlbumDir + "/Scans/Inlay: function not implemented",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FuseMount fat(FuseFs::kFat);
        if (!fat.ok()) GTEST_SKIP() << fat.reason();
        TempDir tmp;
        const std::string dl = tmp / "dl/Album";
        if (c.tagged) {
            writeFile(dl + "/01.mp3", mp3WithValues(3, testing::albumTrack("Hunter", 1), 64));
            writeFile(dl + "/Scans/back.jpg", "back");
            if (c.albumThere) writeFile(dl + "/Scans/Inlay/1.png", "png");
        } else {
            writeFile(dl + "/CD1/a.flac", "a");
            writeFile(dl + "/track01.mp3", std::string(512, '\0'));
        }
        // The library's root is there, as a user's is: a run makes a missing one first, to
        // take the library's lock, before it plans.
        testing::makeDirs(fat.path() + "/lib");
        if (c.albumThere) testing::makeDirs(fat.path() + "/lib/" + kAlbumDir);
        const Lines before = listTree(dl);
        const Lines libraryBefore = listTree(fat.path());
        RunOptions options;
        options.args = {dl};
        options.env = libraryOn(fat);
        options.env.insert(options.env.end(), c.extra.begin(), c.extra.end());
        options.binary = testing::previewPath();
        const RunResult preview = runTuneShelver(options);
        options.binary.clear();
        const RunResult r = runTuneShelver(options);
        EXPECT_EQ(preview.status, c.status) << preview.stderrText;
        EXPECT_EQ(r.status, c.status) << r.stderrText;
        if (c.status == 0) {
            EXPECT_FALSE(exists(dl));
            const std::string at = c.tagged ? fat.path() + "/lib/" + kAlbumDir + "/Scans/back.jpg"
                                            : fat.path() + "/untagged/Album/CD1/a.flac";
            EXPECT_EQ(readFile(at), c.tagged ? "back" : "a");
            EXPECT_EQ(errorsOf(r), Lines{});
        } else {
            const Lines error = {"ERROR: chmod " + fat.path() + c.error};
            EXPECT_EQ(errorsOf(r), error);
            EXPECT_EQ(errorsOf(preview), error);
            EXPECT_EQ(listTree(dl), before);
            EXPECT_EQ(listTree(fat.path()), libraryBefore);
        }
        EXPECT_FALSE(hasTemporary(listTree(fat.path())));
    }
}

}  // namespace
}  // namespace shelver
