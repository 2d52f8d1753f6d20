// Directory listing and system errors on real files.
#include "base/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver {
namespace {

// Byte order puts "10" before "9" and capitals before small letters. The name starting with 0xC3
// comes last, which holds only when bytes are compared as unsigned.
TEST(ListDirectory, SortsByBytesAndGivesTheEntrysOwnType) {
    TempDir tmp;
    for (const char* name : {"a", "B", "10", "9", ".hidden", "\xC3\xA9"}) writeFile(tmp / name, "");
    testing::makeDirs(tmp / "sub");
    // The link points to a directory but must be listed with isDirectory false, as its own type is
    // a link.
    ASSERT_EQ(::symlink((tmp / "sub").c_str(), (tmp / "link").c_str()), 0);
    const auto entries = listDirectory(tmp.path());
    ASSERT_TRUE(entries);
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : *entries) got.emplace_back(e.name, e.isDirectory);
    const std::vector<std::pair<std::string, bool>> want = {
        {".hidden", false}, {"10", false},   {"9", false},  {"B", false},
        {"a", false},       {"link", false}, {"sub", true}, {"\xC3\xA9", false}};
    EXPECT_EQ(got, want);
}

// Listed through one descriptor again and again, as a run lists its download after each
// pass: each listing from the start; once the directory is removed, nothing.
TEST(ListOpenDirectory, EachListingIsWholeAndARemovedDirectoryIsEmpty) {
    TempDir tmp;
    for (int i = 0; i < 300; ++i)
        writeFile(tmp / ("dl/" + std::string(200, 'a') + std::to_string(i)), "");
    testing::makeDirs(tmp / "dl/sub");
    const int fd = ::open((tmp / "dl").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const UniqueFd dir(fd);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const auto entries = listOpenDirectory(dir, tmp / "dl");
        ASSERT_TRUE(entries) << entries.error().message;
        ASSERT_EQ(entries->size(), 301u);  // more than one read of the kernel's
        EXPECT_EQ(entries->back().name, "sub");
        EXPECT_TRUE(entries->back().isDirectory);
        EXPECT_FALSE(entries->front().isDirectory);
    }
    testing::removeTree(tmp / "dl");
    const auto gone = listOpenDirectory(dir, tmp / "dl");
    ASSERT_TRUE(gone) << gone.error().message;
    EXPECT_TRUE(gone->empty());
}

TEST(ListDirectory, FailsWithOpenAndTheReason) {
    TempDir tmp;
    writeFile(tmp / "file", "");
    struct Case {
        std::string path, message;
    };
    // The length 26 counts the NUL inside the message: 5 for "open ", 3 for the name and 18 for
    // the rest.
    const Case cases[] = {
        {tmp / "missing", "open " + tmp / "missing" + ": no such file or directory"},
        {tmp / "file", "open " + tmp / "file" + ": not a directory"},
        {"", "open : no such file or directory"},
        {std::string("a\0b", 3), std::string("open a\0b: invalid argument", 26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = listDirectory(c.path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(OpenForReading, NeverBlocksOnAFifo) {
    TempDir tmp;
    // Opening a FIFO for reading normally waits until some process opens it for writing, and none
    // does here.
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0644), 0);
    auto fd = openForReading(tmp / "pipe");  // would hang forever with a plain open
    EXPECT_TRUE(fd);
}

// An exact mode replaces the umask's choice, but not the set-group-ID bit a parent passes
// on to its new directories: that bit keeps a shared library's group on every new folder.
TEST(MakeDirectories, AnExactModeKeepsTheSetGroupIdBitOfTheParent) {
    struct Case {
        const char* name;
        mode_t parentMode;
        std::optional<mode_t> exact;
        mode_t want;  // of each new directory, 07777 bits
    };
    const Case cases[] = {
        {"set-group-ID parent, exact mode without it", 02775, 0755, 02755},
        {"set-group-ID parent, exact mode with it", 02775, 02770, 02770},
        {"plain parent, exact mode with set-group-ID and sticky", 0755, 03775, 03775},
        {"plain parent, exact mode", 0755, 0750, 0750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        testing::makeDirs(tmp / "lib");
        ASSERT_EQ(::chmod((tmp / "lib").c_str(), c.parentMode), 0);
        const Status made = makeDirectories(tmp / "lib/a/b", 0777, c.exact);
        ASSERT_TRUE(made) << made.error().message;
        for (const char* rel : {"lib/a", "lib/a/b"}) {
            struct stat st {};
            ASSERT_EQ(::stat((tmp / rel).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.want) << rel;
        }
        // The existing parent is left as it was.
        struct stat st {};
        ASSERT_EQ(::stat((tmp / "lib").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.parentMode);
    }
}

// Only what is missing is made, parent first; the first entry in the way that is not a
// directory names the error, whichever level it is at.
TEST(MakeDirectories, MakesWhatIsMissingAndNamesWhatIsInTheWay) {
    struct Case {
        const char* name;
        std::vector<const char*> files, dirs;
        std::pair<const char*, const char*> link;  // name, target; none when null
        const char* path;
        std::vector<std::string> made;
        const char* error;  // after "mkdir ROOT/"; empty: succeeds
    };
    const Case cases[] = {
        {"all of it", {}, {}, {}, "lib/a/b", {"lib", "lib/a", "lib/a/b"}, ""},
        {"below an existing level", {}, {"lib/a"}, {}, "lib/a/b/c/", {"lib/a/b", "lib/a/b/c"}, ""},
        {"there already", {}, {"lib/a"}, {}, "lib/a", {}, ""},
        {"a file a level up", {"lib/a"}, {}, {}, "lib/a/b/c", {}, "lib/a: not a directory"},
        {"a file as the whole path", {"lib/a"}, {}, {}, "lib/a", {}, "lib/a: not a directory"},
        {"a file before a slash", {"lib/a"}, {}, {}, "lib/a/", {}, "lib/a: not a directory"},
        {"a link to nothing a level up",
         {},
         {"lib"},
         {"lib/a", "nowhere"},
         "lib/a/b",
         {},
         "lib/a: file exists"},
        {"a link to a directory", {}, {"lib/real"}, {"lib/a", "real"}, "lib/a/b", {"lib/a/b"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        for (const char* f : c.files) writeFile(tmp / f, "");
        for (const char* d : c.dirs) testing::makeDirs(tmp / d);
        if (c.link.first != nullptr)
            ASSERT_EQ(::symlink(c.link.second, (tmp / c.link.first).c_str()), 0);
        std::vector<std::string> made;
        const Status status = makeDirectories(tmp / c.path, 0777, {}, &made);
        std::vector<std::string> want;
        for (const std::string& m : c.made) want.push_back(tmp / m);
        EXPECT_EQ(made, want);
        if (*c.error == '\0') {
            EXPECT_TRUE(status) << status.error().message;
            struct stat st {};
            EXPECT_EQ(::stat((tmp / c.path).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        } else {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().message, "mkdir " + (tmp / c.error));
        }
    }
}

// The removal of a source tree must never reach through a link into what it points to.
TEST(RemoveTree, RemovesLinksAndNeverWhatTheyPointTo) {
    // Links are placed at three spots: deep in the tree, at its top, and as the very root to be
    // removed. Each points into "keep", which must survive.
    TempDir tmp;
    writeFile(tmp / "keep/precious", "precious");
    writeFile(tmp / "tree/a/b/file", "x");
    testing::makeDirs(tmp / "tree/empty");
    ASSERT_EQ(::symlink((tmp / "keep").c_str(), (tmp / "tree/a/to-dir").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "keep/precious").c_str(), (tmp / "tree/to-file").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "keep").c_str(), (tmp / "link-as-root").c_str()), 0);
    // For the second root just the link itself may go, although it leads to a directory.
    for (const std::string& root : {tmp / "tree", tmp / "link-as-root"}) {
        SCOPED_TRACE(root);
        ASSERT_TRUE(removeTree(root));
        EXPECT_FALSE(testing::exists(root));
    }
    // The whole listing is compared, so it catches both leftovers of the tree and losses in
    // "keep". The content is checked separately, since a truncated file would still be listed.
    EXPECT_EQ(testing::listTree(tmp.path()), (std::vector<std::string>{"keep/", "keep/precious"}));
    EXPECT_EQ(testing::readFile(tmp / "keep/precious"), "precious");
    EXPECT_TRUE(removeTree(tmp / "gone already"));  // nothing there is no failure
}

}  // namespace
}  // namespace shelver
