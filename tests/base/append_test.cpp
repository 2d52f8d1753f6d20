// Appending lines to a shared file, on real files and devices.
#include "base/append.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/mount.h"

namespace shelver {
namespace {

// A missing file is created and an existing one is kept. The first half appends to an existing
// journal, the second opens a path that does not exist yet.
TEST(Append, LinesGoAfterWhatIsThereAndTheFileIsCreatedWhenMissing) {
    TempDir tmp;
    const std::string path = tmp / "journal";
    testing::writeFile(path, "old\n");
    // Each turn opens the file anew, so "two" ends up after "one" only if opening neither
    // truncates the file nor writes from its start.
    for (const char* line : {"one\n", "two\n"}) {
        auto fd = openForAppending(path);
        ASSERT_TRUE(fd) << fd.error().message;
        const Status written = appendLocked(*fd, path, line);
        ASSERT_TRUE(written) << written.error().message;
    }
    EXPECT_EQ(testing::readFile(path), "old\none\ntwo\n");

    // The umask belongs to the whole process and decides which permission bits a new file keeps.
    // It is put back before the assertions, because a failing ASSERT leaves the test at once.
    const mode_t saved = ::umask(022);
    auto fd = openForAppending(tmp / "new");
    ::umask(saved);
    ASSERT_TRUE(fd) << fd.error().message;
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "new").c_str(), &st), 0);
    // The mask 07777 drops the file type bits and keeps set-id and sticky bits in the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Append, ErrorsNameTheOperationAndThePath) {
    TempDir tmp;
    struct Row {
        std::string path, message;
    };
    const Row rows[] = {
        {tmp.path(), "open " + tmp.path() + ": is a directory"},
        {tmp / "missing/journal",
         "open " + tmp / "missing/journal" + ": no such file or directory"},
        {std::string("a\0b", 3), "open " + std::string("a\0b", 3) + ": invalid argument"},
        // Only a file at rest takes lines; a FIFO is refused, with a reader or without one
        // (whose open would otherwise wait for ever).
        {"/dev/full", "open /dev/full: not a regular file"},
        {tmp / "fifo", "open " + tmp / "fifo" + ": not a regular file"},
        {tmp / "read fifo", "open " + tmp / "read fifo" + ": not a regular file"},
    };
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo((tmp / "read fifo").c_str(), 0666), 0);
    const int reader = ::open((tmp / "read fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto fd = openForAppending(row.path);
        ASSERT_FALSE(fd);
        EXPECT_EQ(fd.error().message, row.message);
    }
    ::close(reader);
}

// A line that does not fit is cut off again: the file holds only whole lines, and the next
// line, once there is room, starts where the last whole one ended.
TEST(Append, ALineThatCannotBeWrittenWholeLeavesNothingOfItself) {
    testing::TmpfsMount small("16k");
    if (!small.ok()) GTEST_SKIP() << small.reason();
    const std::string path = small.path() + "/journal";
    // The first page all but full, the others taken by another file.
    const std::string before = std::string(4090, 'o') + "\n";
    testing::writeFile(path, before);
    const std::string filler = small.path() + "/filler";
    ASSERT_TRUE(testing::fillUp(filler));

    auto journal = openForAppending(path);
    ASSERT_TRUE(journal) << journal.error().message;
    const std::string line = std::string(100, 'l') + "\n";
    const Status refused = appendLocked(*journal, path, line);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "write " + path + ": no space left on device");
    EXPECT_EQ(testing::readFile(path), before);

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    const Status written = appendLocked(*journal, path, line);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(testing::readFile(path), before + line);
}

// A line written in pieces holds the lock until it is done, and a piece that does not fit
// takes the pieces before it away too.
TEST(Append, ALineInPiecesIsLockedThroughoutAndCutOffWholeWhenAPieceFails) {
    testing::TmpfsMount small("16k");
    if (!small.ok()) GTEST_SKIP() << small.reason();
    const std::string path = small.path() + "/journal";
    const std::string before = std::string(4090, 'o') + "\n";
    testing::writeFile(path, before);
    auto journal = openForAppending(path);
    ASSERT_TRUE(journal) << journal.error().message;
    {
        auto line = LockedAppend::start(*journal, path);
        ASSERT_TRUE(line) << line.error().message;
        const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ASSERT_TRUE(line->write("abc"));
        // The rest of the file system taken by another file.
        const std::string filler = small.path() + "/filler";
        ASSERT_TRUE(testing::fillUp(filler));
        const Status refused = line->write(std::string(100, 'l') + "\n");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "write " + path + ": no space left on device");
        EXPECT_EQ(testing::readFile(path), before);
        EXPECT_FALSE(line->write("x"));
        EXPECT_EQ(testing::readFile(path), before);
        ASSERT_EQ(::unlink(filler.c_str()), 0);
        ::close(other);
    }
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

}  // namespace
}  // namespace shelver
