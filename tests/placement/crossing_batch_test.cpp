// Files crossing to another file system in a batch: placed in order once synced together,
// and a failure part way leaves the moves before it made and the rest untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/mount.h"
#include "placement/placer.h"

namespace shelver::placement {
namespace {

using shelver::testing::TmpfsMount;

bool hasTemporary(const Lines& tree) {
    for (const std::string& entry : tree) {
        if (entry.find(".tune-shelver-") != std::string::npos) return true;
    }
    return false;
}

// Nothing of a batch has its real name before the batch ends; then all of it does.
TEST(CrossingBatch, PlacesNothingUntilItEndsAndThenEveryFileWhole) {
    TmpfsMount other;
    if (!other.ok()) GTEST_SKIP() << other.reason();
    TempDir dl;
    const std::string lib = other.path() + "/lib";
    for (const char* name : {"a", "b", "c"}) writeFile(dl / name, std::string(5000, *name));
    Placer placer;
    placer.startBatch();
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(placer.move(dl / name, lib + "/" + name));
    }
    EXPECT_EQ(placer.made(), 0u);
    EXPECT_TRUE(exists(dl / "a"));
    EXPECT_FALSE(exists(lib + "/a"));
    ASSERT_TRUE(placer.finishBatch());
    EXPECT_EQ(placer.made(), 3u);
    EXPECT_EQ(listTree(other.path()), (Lines{"lib/", "lib/a", "lib/b", "lib/c"}));
    EXPECT_EQ(readFile(lib + "/b"), std::string(5000, 'b'));
    EXPECT_EQ(listTree(dl.path()), Lines{});
}

// A name taken while the batch waits: the files before it are placed and their sources
// gone, it and the ones after it stay where they were, and no temporary is left.
TEST(CrossingBatch, ANameTakenMeanwhileEndsTheBatchThereWithTheEarlierFilesPlaced) {
    TmpfsMount other;
    if (!other.ok()) GTEST_SKIP() << other.reason();
    TempDir dl;
    const std::string lib = other.path() + "/lib";
    for (const char* name : {"a", "b", "c"}) writeFile(dl / name, name);
    Placer placer;
    placer.startBatch();
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(placer.move(dl / name, lib + "/" + name));
    }
    writeFile(lib + "/b", "someone else's");
    const Status settled = placer.finishBatch();
    ASSERT_FALSE(settled);
    EXPECT_EQ(settled.error().message, "file already exists: " + lib + "/b");
    EXPECT_EQ(placer.made(), 1u);
    EXPECT_EQ(listTree(other.path()), (Lines{"lib/", "lib/a", "lib/b"}));
    EXPECT_EQ(readFile(lib + "/a"), "a");
    EXPECT_EQ(readFile(lib + "/b"), "someone else's");
    EXPECT_EQ(listTree(dl.path()), (Lines{"b", "c"}));
    EXPECT_EQ(readFile(dl / "c"), "c");
}

// A file whose copy finds the file system full ends the batch at it: the copies before it
// are placed first, and its own error is the one returned.
TEST(CrossingBatch, AFullFileSystemMidBatchPlacesTheEarlierFilesAndKeepsTheRest) {
    TmpfsMount small("256k");
    if (!small.ok()) GTEST_SKIP() << small.reason();
    TempDir dl;
    const std::string lib = small.path() + "/lib";
    for (const char* name : {"a", "b", "c", "d"})
        writeFile(dl / name, std::string(100 << 10, *name));
    Placer placer;
    placer.startBatch();
    ASSERT_TRUE(placer.move(dl / "a", lib + "/a"));
    ASSERT_TRUE(placer.move(dl / "b", lib + "/b"));
    const Status third = placer.move(dl / "c", lib + "/c");
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message, "write " + lib + "/c: no space left on device");
    EXPECT_EQ(placer.made(), 2u);
    EXPECT_EQ(listTree(small.path()), (Lines{"lib/", "lib/a", "lib/b"}));
    EXPECT_EQ(readFile(lib + "/b"), std::string(100 << 10, 'b'));
    EXPECT_EQ(listTree(dl.path()), (Lines{"c", "d"}));
    EXPECT_FALSE(hasTemporary(listTree(small.path())));
    EXPECT_TRUE(placer.finishBatch());
}

// Any move that does not join the batch waits for the copies before it: a rename on the
// same file system comes after them.
TEST(CrossingBatch, AMoveThatDoesNotCrossComesAfterTheCopiesBeforeIt) {
    TmpfsMount other;
    if (!other.ok()) GTEST_SKIP() << other.reason();
    TempDir dl;
    writeFile(dl / "a", "a");
    writeFile(dl / "b", "b");
    Placer placer;
    placer.startBatch();
    ASSERT_TRUE(placer.move(dl / "a", other.path() + "/lib/a"));
    EXPECT_FALSE(exists(other.path() + "/lib/a"));
    ASSERT_TRUE(placer.move(dl / "b", dl / "kept/b"));
    EXPECT_EQ(placer.made(), 2u);
    EXPECT_EQ(readFile(other.path() + "/lib/a"), "a");
    EXPECT_EQ(listTree(dl.path()), (Lines{"kept/", "kept/b"}));
    EXPECT_TRUE(placer.finishBatch());
}

// A link between the same two directories does not join the batch: it is made only after
// the copies before it are placed.
TEST(CrossingBatch, ALinkAfterACopyWaitsForIt) {
    TmpfsMount other;
    if (!other.ok()) GTEST_SKIP() << other.reason();
    TempDir dl;
    writeFile(dl / "a", "a");
    ASSERT_EQ(::symlink("a", (dl / "link").c_str()), 0);
    Placer placer;
    placer.startBatch();
    ASSERT_TRUE(placer.move(dl / "a", other.path() + "/lib/a"));
    ASSERT_TRUE(placer.move(dl / "link", other.path() + "/lib/link"));
    EXPECT_EQ(placer.made(), 2u);
    EXPECT_EQ(readFile(other.path() + "/lib/link"), "a");
    EXPECT_EQ(listTree(dl.path()), Lines{});
    EXPECT_TRUE(placer.finishBatch());
}

// Files of `mib` MiB apiece (holes, so that the copies cost nothing), to take a batch past
// its bound on bytes.
void makeLargeFiles(const TempDir& dl, std::initializer_list<const char*> names, off_t mib = 100) {
    for (const char* name : names) {
        writeFile(dl / name, name);
        ASSERT_EQ(::truncate((dl / name).c_str(), mib << 20), 0);
    }
}

// Past a bound (on bytes, or on files) the batch places its oldest copies while the newest
// waits on; the batch's end places it, and every source is gone.
TEST(CrossingBatch, PastABoundTheOldestArePlacedAndTheNewestWaits) {
    struct Case {
        const char* bound;
        size_t files;
        off_t mib;  // each file's size; 0 for a few bytes
    };
    for (const Case& c : {Case{"bytes", 3, 100}, Case{"files", CrossingBatch::kMaxFiles + 1, 0}}) {
        SCOPED_TRACE(c.bound);
        TmpfsMount other;
        if (!other.ok()) GTEST_SKIP() << other.reason();
        TempDir dl;
        const std::string lib = other.path() + "/lib";
        std::vector<std::string> names;
        Lines placed{"lib/"};
        for (size_t i = 0; i < c.files; ++i) {
            names.push_back(std::to_string(100 + i));
            placed.push_back("lib/" + names.back());
            writeFile(dl / names.back(), names.back());
            if (c.mib > 0) {
                ASSERT_EQ(::truncate((dl / names.back()).c_str(), c.mib << 20), 0);
            }
        }
        Placer placer;
        placer.startBatch();
        for (const std::string& name : names) {
            ASSERT_TRUE(placer.move(dl / name, lib + "/" + name));
        }
        EXPECT_TRUE(exists(lib + "/" + names.front()));
        EXPECT_TRUE(exists(dl / names.back()));
        EXPECT_FALSE(exists(lib + "/" + names.back()));
        ASSERT_TRUE(placer.finishBatch());
        EXPECT_EQ(placer.made(), c.files);
        EXPECT_EQ(listTree(other.path()), placed);
        EXPECT_EQ(listTree(dl.path()), Lines{});
    }
}

// A failure while making room ends the whole batch there: nothing after it is placed or
// copied, every source stays, and no temporary is left.
TEST(CrossingBatch, AFailureWhileMakingRoomEndsTheBatchAndKeepsEverySource) {
    TmpfsMount other;
    if (!other.ok()) GTEST_SKIP() << other.reason();
    TempDir dl;
    const std::string lib = other.path() + "/lib";
    makeLargeFiles(dl, {"a", "b", "c"});
    Placer placer;
    placer.startBatch();
    ASSERT_TRUE(placer.move(dl / "a", lib + "/a"));
    ASSERT_TRUE(placer.move(dl / "b", lib + "/b"));
    writeFile(lib + "/a", "someone else's");
    const Status third = placer.move(dl / "c", lib + "/c");
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message, "file already exists: " + lib + "/a");
    EXPECT_EQ(placer.made(), 0u);
    EXPECT_EQ(listTree(other.path()), (Lines{"lib/", "lib/a"}));
    EXPECT_EQ(readFile(lib + "/a"), "someone else's");
    EXPECT_EQ(listTree(dl.path()), (Lines{"a", "b", "c"}));
    EXPECT_TRUE(placer.finishBatch());
}

// A source that cannot be removed once its copy is placed (gone meanwhile) fails the batch at
// its end: that move is not counted, and the copy made since is discarded, its source kept.
TEST(CrossingBatch, ASourceThatCannotBeRemovedEndsTheBatchThere) {
    TmpfsMount other;
    if (!other.ok()) GTEST_SKIP() << other.reason();
    TempDir dl;
    const std::string lib = other.path() + "/lib";
    makeLargeFiles(dl, {"a"});
    makeLargeFiles(dl, {"b"}, 200);
    Placer placer;
    placer.startBatch();
    ASSERT_TRUE(placer.move(dl / "a", lib + "/a"));
    ASSERT_EQ(::unlink((dl / "a").c_str()), 0);
    const Status second = placer.move(dl / "b", lib + "/b");
    EXPECT_TRUE(second);
    const Status settled = placer.finishBatch();
    ASSERT_FALSE(settled);
    EXPECT_EQ(settled.error().message, "remove " + (dl / "a") + ": no such file or directory");
    EXPECT_EQ(placer.made(), 0u);
    EXPECT_EQ(listTree(other.path()), (Lines{"lib/", "lib/a"}));
    EXPECT_EQ(listTree(dl.path()), (Lines{"b"}));
}

}  // namespace
}  // namespace shelver::placement
