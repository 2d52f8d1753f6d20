// Appending lines to a shared file, on real files and devices.
#include "base/append.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"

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
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto fd = openForAppending(row.path);
        ASSERT_FALSE(fd);
        EXPECT_EQ(fd.error().message, row.message);
    }
    // /dev/full opens like a normal file and answers writes with ENOSPC, so the failure has to
    // come from the append.
    auto full = openForAppending("/dev/full");
    ASSERT_TRUE(full) << full.error().message;
    const Status written = appendLocked(*full, "/dev/full", "line\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "write /dev/full: no space left on device");
}

}  // namespace
}  // namespace shelver
