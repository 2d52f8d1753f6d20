// The guarded move files an entry under the cleaned destination, never the raw one.
#include <gtest/gtest.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "placement/move.h"

namespace shelver::placement {
namespace {

TEST(CleanedMove, DestinationIsCleanedAndSourceIsNot) {
    TempDir dir;
    // Cleaning would change this name in three places, the accent, the colon and the question
    // mark, so the move can find its file only through the raw source path.
    const std::string from = dir / "in/Caf\u00E9: src?.flac";
    writeFile(from, "audio");
    // Both spellings of an accented letter lose the accent, and the lone byte E9 is not UTF-8, so
    // it turns into U+FFFD.
    ASSERT_TRUE(move(from, dir / "lib/Cafe\u0301 Ol\u00E9/Who's There?/01 \xE9.flac"));
    EXPECT_EQ(
        listTree(dir.path()),
        (std::vector<std::string>{"in/", "lib/", "lib/Cafe Ole/", "lib/Cafe Ole/Who_s There_/",
                                  "lib/Cafe Ole/Who_s There_/01 \uFFFD.flac"}));
    EXPECT_EQ(readFile(dir / "lib/Cafe Ole/Who_s There_/01 \uFFFD.flac"), "audio");
}

TEST(CleanedMove, NamesThatCleanAlikeDoNotOverwrite) {
    TempDir dir;
    writeFile(dir / "a", "first");
    writeFile(dir / "b", "second");
    ASSERT_TRUE(move(dir / "a", dir / "out/Caf\u00E9"));
    // The decomposed spelling also cleans to out/Cafe, which the first move has taken, so the raw
    // names differ but the destinations collide.
    const Status second = move(dir / "b", dir / "out/Cafe\u0301");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "file already exists: " + dir.path() + "/out/Cafe");
    EXPECT_EQ(readFile(dir / "out/Cafe"), "first");
    EXPECT_EQ(readFile(dir / "b"), "second");
}

}  // namespace
}  // namespace shelver::placement
