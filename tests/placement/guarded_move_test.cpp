// The guarded move on real files, within one file system and across two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/mount.h"
#include "placement/move.h"
#include "placement/placer.h"

namespace shelver::placement {
namespace {

using namespace std::string_literals;

using shelver::testing::TmpfsMount;

// Uses lstat, so a symbolic link is described itself rather than its target; the dangling link
// test depends on that. The result holds the file type as well as the permission bits, so callers
// mask it with 07777 or pass it to S_ISREG. When lstat fails, the test is marked failed but goes
// on, and the zeroed struct gives mode 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

class GuardedMove : public ::testing::Test {
  protected:
    // The umask belongs to the whole process and comes from whoever started the test. Fixing it
    // makes the expected modes exact: 0777 less 022 is 0755.
    void SetUp() override { ::umask(022); }
    TempDir tmp;
};

TEST_F(GuardedMove, RenamesWithinOneFileSystemAndCreatesParents) {
    writeFile(tmp / "dl/01.flac", "audio");
    // None of lib, lib/A and lib/A/B exists yet, so this one move has to make all three.
    ASSERT_TRUE(move(tmp / "dl/01.flac", tmp / "lib/A/B/01 x.flac"));
    EXPECT_EQ(readFile(tmp / "lib/A/B/01 x.flac"), "audio");
    EXPECT_FALSE(exists(tmp / "dl/01.flac"));
    EXPECT_EQ(modeOf(tmp / "lib/A") & 07777, 0755u);  // 0777 less the umask
}

TEST_F(GuardedMove, RefusesExistingDestinationsByTheirCleanedName) {
    writeFile(tmp / "dl/x.flac", "new");
    writeFile(tmp / "lib/a_b.flac", "old");
    writeFile(tmp / "lib/dir/keep", "");
    struct Case {
        std::string to;
        std::string shown;
    };
    const Case cases[] = {
        {tmp / "lib/a:b.flac", tmp / "lib/a_b.flac"},  // the test uses the cleaned path
        {tmp / "lib/dir", tmp / "lib/dir"},            // a directory counts as existing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Both cases can use the same source because a refused move leaves it where it was.
        const Status result = move(tmp / "dl/x.flac", c.to);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "file already exists: " + c.shown);
    }
    EXPECT_EQ(readFile(tmp / "lib/a_b.flac"), "old");
    EXPECT_EQ(readFile(tmp / "dl/x.flac"), "new");
}

TEST_F(GuardedMove, RefusesANameThatCleansToADotElementBeforeMakingParents) {
    writeFile(tmp / "dl/x", "companion");
    // Marks with no letter before them go in the cleaning, which leaves "..", "." or nothing
    // as the destination's own name.
    const std::string names[] = {"\xCC\x81..", "\xCC\x81\xCC\x88..", "\xCC\x81.", "\xCC\x81"};
    const std::string shown[] = {"..", "..", ".", ""};
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(shown[i]);
        // The / operator binds tighter than +, so the directory is joined first and the raw name
        // is then appended after its slash. The expected message below is built the same way; for
        // the last name it ends in "lib/Album/".
        const Status result = move(tmp / "dl/x", tmp / "lib/Album/" + names[i]);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "file already exists: " + tmp / "lib/Album/" + shown[i]);
    }
    EXPECT_FALSE(exists(tmp / "lib"));  // no parent was made for it
    EXPECT_EQ(readFile(tmp / "dl/x"), "companion");
}

// What the caller already knows spares calls, never a refusal: a destination found absent
// that has appeared since is still refused whole, and a known parent that has gone since
// is made again.
TEST_F(GuardedMove, KnownStateNeverLetsAMoveReplaceOrFail) {
    Placer placer;
    // Hides the free function of the same name, so the moves in this test go through one Placer
    // and each claims that its destination was found absent. Sharing the Placer is what lets
    // knowledge from one move reach the next.
    const auto move = [&](const std::string& from, const std::string& to) {
        return placer.move(from, to, Destination::kCheckedAbsent);
    };
    writeFile(tmp / "dl/01.flac", "one");
    writeFile(tmp / "dl/02.flac", "two");
    writeFile(tmp / "dl/03.flac", "three");
    // Makes lib/A through the placer, so the later moves start from a parent it has already dealt
    // with.
    ASSERT_TRUE(move(tmp / "dl/01.flac", tmp / "lib/A/01.flac"));

    // Written without the placer, so the claim of kCheckedAbsent is untrue by the time the next
    // move runs.
    writeFile(tmp / "lib/A/02.flac", "another run's");
    const Status refused = move(tmp / "dl/02.flac", tmp / "lib/A/02.flac");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "file already exists: " + tmp / "lib/A/02.flac");
    EXPECT_EQ(readFile(tmp / "lib/A/02.flac"), "another run's");
    EXPECT_EQ(readFile(tmp / "dl/02.flac"), "two");

    // rmdir takes only an empty directory, so both files must go first. lib itself stays, and the
    // next move has to make lib/A again.
    ASSERT_EQ(::unlink((tmp / "lib/A/01.flac").c_str()), 0);
    ASSERT_EQ(::unlink((tmp / "lib/A/02.flac").c_str()), 0);
    ASSERT_EQ(::rmdir((tmp / "lib/A").c_str()), 0);
    ASSERT_TRUE(move(tmp / "dl/03.flac", tmp / "lib/A/03.flac"));
    EXPECT_EQ(listTree(tmp / "lib"), (std::vector<std::string>{"A/", "A/03.flac"}));
    EXPECT_EQ(readFile(tmp / "lib/A/03.flac"), "three");
}

TEST_F(GuardedMove, ReplacesADanglingSymbolicLink) {
    writeFile(tmp / "dl/x.flac", "data");
    testing::makeDirs(tmp / "lib");
    // The target does not exist, so a check that followed the link would find nothing there
    // although the name itself is taken.
    ASSERT_EQ(::symlink("/nonexistent/target", (tmp / "lib/x.flac").c_str()), 0);
    ASSERT_TRUE(move(tmp / "dl/x.flac", tmp / "lib/x.flac"));
    // A regular file here means that the link itself gave way and was not written through.
    EXPECT_TRUE(S_ISREG(modeOf(tmp / "lib/x.flac")));
    EXPECT_EQ(readFile(tmp / "lib/x.flac"), "data");
}

TEST_F(GuardedMove, ReportsTheFailingStepWithThePlatformReason) {
    // As lib/A is a regular file, lib/A/B cannot be made below it. The message has to name lib/A,
    // the prefix that stands in the way, and not the deeper directory.
    writeFile(tmp / "lib/A", "a file in the parent chain");
    writeFile(tmp / "dl/x.flac", "data");
    struct Case {
        std::string from, to, message;
    };
    const Case cases[] = {
        {tmp / "dl/x.flac", tmp / "lib/A/B/x.flac", "mkdir " + tmp / "lib/A" + ": not a directory"},
        {tmp / "dl/missing.flac", tmp / "lib/m.flac",
         "open " + tmp / "dl/missing.flac" + ": no such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const Status result = move(c.from, c.to);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_EQ(readFile(tmp / "dl/x.flac"), "data");
}

TEST_F(GuardedMove, AcceptsADestinationWithoutDirectoryPart) {
    writeFile(tmp / "dl/x.flac", "data");
    // With a null buffer getcwd allocates the result, which has to be freed here.
    char* old = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    const Status result = move("dl/x.flac", "plain.flac");
    // The working directory is shared by the whole process, so it is put back before the result is
    // asserted; a failed assertion returns at once and would leave later tests inside the
    // temporary directory.
    ASSERT_EQ(::chdir(old), 0);
    ::free(old);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(readFile(tmp / "plain.flac"), "data");
}

// Repeats the setting with a second, separately mounted file system as the library. A rename from
// tmp to it fails with EXDEV, so these moves have to copy.
class AcrossFileSystems : public GuardedMove {
  protected:
    void SetUp() override {
        // This override replaces the base one, so the umask is set only if the base is called.
        GuardedMove::SetUp();
        // A skip raised in SetUp keeps the test body from running, so the tests can use the mount
        // without asking again.
        if (!other.ok()) GTEST_SKIP() << other.reason();
    }
    // Files left below the library besides the expected ones, e.g. temporary copies.
    std::vector<std::string> libraryTree() { return listTree(other.path()); }
    // Small enough for a 200 KiB file to fill it, yet with room for the 5000 byte copy.
    TmpfsMount other{"64k"};
};

TEST_F(AcrossFileSystems, CopiesContentPermissionBitsAndTimesThenRemovesTheSource) {
    writeFile(tmp / "dl/01.flac", std::string(5000, 'x'), 0754);
    ASSERT_EQ(::chmod((tmp / "dl/01.flac").c_str(), 04754), 0);  // set-user-ID is not carried
    // The first entry is the access time, the second the modification time. All four numbers
    // differ, so swapped times or lost nanoseconds show up. They are set after the write, which
    // would change the modification time.
    const timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "dl/01.flac").c_str(), times, 0), 0);
    const Status result = move(tmp / "dl/01.flac", other.path() + "/A/01.flac");
    ASSERT_TRUE(result) << result.error().message;
    struct stat st {};  // before the read, which may set the access time
    ASSERT_EQ(::stat((other.path() + "/A/01.flac").c_str(), &st), 0);
    EXPECT_EQ(readFile(other.path() + "/A/01.flac"), std::string(5000, 'x'));
    // 04754 without the set-user-ID bit is 0754. The mask 07777 keeps that bit in view, so a copy
    // that carried it would fail here.
    EXPECT_EQ(modeOf(other.path() + "/A/01.flac") & 07777, 0754u);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_FALSE(exists(tmp / "dl/01.flac"));
    // The exact listing also catches a temporary copy left beside the file.
    EXPECT_EQ(libraryTree(), (std::vector<std::string>{"A/", "A/01.flac"}));
}

TEST_F(AcrossFileSystems, AFullDiskFailsTheCopyRemovesThePartialCopyAndKeepsTheSource) {
    const std::string big(200 * 1024, 'b');  // larger than the 64k file system
    writeFile(tmp / "dl/big.flac", big);
    const std::string to = other.path() + "/big.flac";
    const Status result = move(tmp / "dl/big.flac", to);
    ASSERT_FALSE(result);
    // The message gives the destination the caller asked for, whatever name the bytes were being
    // written under.
    EXPECT_EQ(result.error().message, "write " + to + ": no space left on device");
    EXPECT_EQ(libraryTree(), std::vector<std::string>{});
    EXPECT_EQ(readFile(tmp / "dl/big.flac"), big);
}

TEST_F(AcrossFileSystems, AFifoIsNeitherCopiedNorWaitedFor) {
    testing::makeDirs(tmp / "dl");
    // Opening a FIFO for reading normally waits until a writer opens it. There is none here, so a
    // move that opened it that way would hang instead of failing.
    ASSERT_EQ(::mkfifo((tmp / "dl/pipe").c_str(), 0644), 0);
    const Status result = move(tmp / "dl/pipe", other.path() + "/pipe");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "read " + tmp / "dl/pipe" + ": invalid argument");
    EXPECT_EQ(libraryTree(), std::vector<std::string>{});
    EXPECT_TRUE(exists(tmp / "dl/pipe"));
}

}  // namespace
}  // namespace shelver::placement
