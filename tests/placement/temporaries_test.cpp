/*
 * Follows temporary entries beside a destination from creation to removal, and checks which names
 * count as temporary. An owner object removes its entry when it goes out of scope, unless release
 * was called first; entries left behind that way are later collected by a sweep of the directory,
 * which passes over those still locked. The two tests share no state, and the first works on real
 * files and directories.
 */
#include "placement/temporaries.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <optional>

#include "base/path.h"
#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver::placement {
namespace {

// A temporary goes with its owner unless it was released, and the sweep takes only
// those whose lock nobody holds.
TEST(Temporaries, OwnerRemovesUnlessReleasedAndTheSweepSparesHeldOnes) {
    TempDir tmp;
    testing::makeDirs(tmp / "lib");
    const std::string destination = tmp / "lib/x.flac";
    struct Case {
        const char* name;
        bool directory;
    };
    for (const Case c : {Case{"file", false}, Case{"directory", true}}) {
        SCOPED_TRACE(c.name);
        std::string dropped, kept;
        {
            auto temp = c.directory ? createTemporaryDirectoryBeside(destination)
                                    : createTemporaryBeside(destination, 0600);
            ASSERT_TRUE(temp) << temp.error().message;
            // The path is copied out because the owner is gone by the time the entry is looked
            // for.
            dropped = temp->path();
            EXPECT_TRUE(isTemporaryName(std::string(ownName(dropped)))) << dropped;
            EXPECT_EQ(std::string(directoryPart(dropped)), tmp / "lib/");
            EXPECT_TRUE(exists(dropped));
        }
        EXPECT_FALSE(exists(dropped));
        {
            auto temp = c.directory ? createTemporaryDirectoryBeside(destination)
                                    : createTemporaryBeside(destination, 0600);
            ASSERT_TRUE(temp) << temp.error().message;
            kept = temp->path();
            (void)temp->release();
        }
        EXPECT_TRUE(exists(kept));
    }
    // Two left unlocked (as by a killed run) and one still held: the sweep takes the two.
    auto held = createTemporaryBeside(destination, 0600);
    // Has to stay alive until the listing below, since its lock is what the sweep respects.
    ASSERT_TRUE(held);
    sweepStaleTemporaries(tmp / "lib/");
    // x.flac is never created; it only says where the temporaries go, so the held one is all that
    // remains.
    EXPECT_EQ(listTree(tmp / "lib"), std::vector<std::string>{std::string(ownName(held->path()))});
}

TEST(Temporaries, NamesAreHiddenFixedLengthHex) {
    struct Case {
        const char* name;
        bool temporary;
    };
    // Each refused row breaks one rule: capital digits, 15 digits instead of 16, no leading dot,
    // and an extra character at the end.
    const Case cases[] = {
        {".tune-shelver-0123456789abcdef.part", true},
        {".tune-shelver-0123456789ABCDEF.part", false},
        {".tune-shelver-0123456789abcde.part", false},
        {"tune-shelver-0123456789abcdef.part", false},
        {".tune-shelver-0123456789abcdef.partx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTemporaryName(c.name), c.temporary);
    }
    const auto fresh = temporaryNameBeside("/lib/A/x.flac");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(std::string(directoryPart(*fresh)), "/lib/A/");
    EXPECT_TRUE(isTemporaryName(std::string(ownName(*fresh))));
}

}  // namespace
}  // namespace shelver::placement
