// Moves that cross mounts: whole trees, links as links, times, creation modes, leftovers
// of stopped runs, and a file system without the no-replace rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/mount.h"
#include "fixtures/open_gate.h"
#include "placement/move.h"

namespace shelver::placement {
namespace {

using shelver::testing::BindMount;
using shelver::testing::ExfatMount;
using shelver::testing::TmpfsMount;

// Uses lstat, so a symbolic link is reported itself and not its target. A failed call is recorded
// without stopping the test, and the caller then gets a struct of zeros to compare.
struct stat lstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// readlink adds no terminating zero, so the string is built from the returned length. A path that
// is no link gives a fixed text that shows up plainly in a failed comparison.
std::string linkText(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "(not a link)" : std::string(buf, static_cast<size_t>(n));
}

// The assertion returns from this helper alone: the calling test is marked as failed but goes on.
void setTimes(const std::string& path, time_t atime, time_t mtime) {
    // The nanoseconds differ, 111 against 222, so a copy that swaps the two times or rounds them
    // to whole seconds does not compare equal. Not following links sets a link's own times, which
    // also works where the target does not exist.
    const timespec times[2] = {{atime, 111}, {mtime, 222}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void makeLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// Read without touching the access time, which the comparison includes.
std::string contentOf(const std::string& path) {
    // O_NOATIME is granted to the file's owner or a privileged process; for others the open fails
    // and the content comes back empty, as it does for an empty file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME);
    std::string out;
    char buf[65536];
    // The loop does not start without a descriptor, and it ends at the end of the file or at a
    // read error.
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<size_t>(n));
    }
    if (fd >= 0) ::close(fd);
    // Short content stays readable in a failure message; longer content shrinks to its size and a
    // hash. The hash is compared within one process, where equal strings hash alike.
    return out.size() <= 64 ? out
                            : std::to_string(out.size()) + " bytes, hash " +
                                  std::to_string(std::hash<std::string>{}(out));
}

// What a tree holds, entry by entry: type, bits, times, content or link text.
enum class AccessTimes { kCompared, kIgnored };
// Keys are paths relative to the root, so trees under different roots can be compared with ==. An
// entry too many, such as a forgotten temporary, makes the maps differ just as a changed one does.
std::map<std::string, std::string> describe(const std::string& root,
                                            AccessTimes atimes = AccessTimes::kCompared) {
    std::map<std::string, std::string> out;
    for (std::string rel : listTree(root)) {
        // listTree marks directories with a trailing slash; without it the key is the plain name,
        // and lstat is asked about the entry itself.
        if (rel.ends_with('/')) rel.pop_back();
        const std::string full = root + "/" + rel;
        const struct stat st = lstatOf(full);
        // Listing a directory, as this does, sets its access time.
        const bool withAtime = atimes == AccessTimes::kCompared && !S_ISDIR(st.st_mode);
        // The bits are printed in decimal, so 0640 appears as 416 in a failure message.
        std::string what = std::to_string(st.st_mode & 07777) + " " +
                           (!withAtime ? std::string()
                                       : std::to_string(st.st_atim.tv_sec) + "." +
                                             std::to_string(st.st_atim.tv_nsec) + " ") +
                           std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISDIR(st.st_mode)) what = "dir " + what;
        if (S_ISREG(st.st_mode)) what = "file " + what + contentOf(full);
        if (S_ISLNK(st.st_mode)) what = "link " + linkText(full);  // a link's bits mean nothing
        out[rel] = what;
    }
    return out;
}

// A download with subfolders, links and set times, like an album with its scans.
void buildAlbum(const std::string& album, const std::string& privateFile) {
    // 70000 bytes are more than one 65536-byte read in contentOf, which needs a second one for the
    // remaining 4464, and they are compared by size and hash.
    writeFile(album + "/01 Hunter.flac", std::string(70000, 'h'), 0640);
    writeFile(album + "/cover.jpg", "jpeg", 0644);
    writeFile(album + "/Scans/back.jpg", "back", 0600);
    writeFile(album + "/Scans/Inlay/1.png", "png", 0644);
    makeDirs(album + "/Scans/Empty");
    // Three kinds of link: a relative one that stays inside the album, an absolute one to a file
    // outside it, and one whose target does not exist.
    makeLink("../cover.jpg", album + "/Scans/front.jpg");
    makeLink(privateFile, album + "/private.txt");
    makeLink("/nonexistent/target", album + "/dangling");
    ASSERT_EQ(::chmod((album + "/Scans").c_str(), 0750), 0);
    // Times are set after the last entry is made, because making an entry changes its directory's
    // modification time. Steps of 1000 with 500 between the two times keep them distinct: the
    // first file gets 1000000000 and 1000000500, the second 1000001000 and 1000001500. The empty
    // name at the end stands for the album directory itself.
    time_t t = 1000000000;
    for (const char* rel :
         {"01 Hunter.flac", "cover.jpg", "Scans/back.jpg", "Scans/Inlay/1.png", "Scans/front.jpg",
          "private.txt", "dangling", "Scans/Inlay", "Scans/Empty", "Scans", ""}) {
        setTimes(album + "/" + rel, t, t + 500);
        t += 1000;
    }
}

// The second mount a test moves onto: a tmpfs, or the same file system bound elsewhere.
struct OtherMount {
    std::string name;
    // Makes the mount, stores its owner in the given pointer and returns its path and a reason. An
    // empty path means there is no mount, and the reason then says why.
    std::function<std::pair<std::string, std::string>(std::shared_ptr<void>&)> make;
};

// GoogleTest finds this by its name and argument types and uses it to print the parameter;
// otherwise it would dump the object's bytes.
void PrintTo(const OtherMount& m, std::ostream* os) {
    *os << m.name;
}

// A shared_ptr<void> made from a typed one still runs the right destructor, so the fixture can
// hold either kind of mount without knowing which.
std::pair<std::string, std::string> mountTmpfs(std::shared_ptr<void>& keep) {
    auto m = std::make_shared<TmpfsMount>("16m");
    keep = m;
    return {m->ok() ? m->path() : "", m->reason()};
}

// Linux refuses a rename between two mount points even when both show the same file system. The
// move has to copy here although source and destination may report the same device number.
std::pair<std::string, std::string> mountBind(std::shared_ptr<void>& keep) {
    auto m = std::make_shared<BindMount>();
    keep = m;
    return {m->ok() ? m->path() : "", m->reason()};
}

// Runs each test body once per kind of mount, with the source below tmp and the destination below
// other. A skip in SetUp keeps the body from running on a machine that cannot mount.
class CrossingMove : public ::testing::TestWithParam<OtherMount> {
  protected:
    void SetUp() override {
        ::umask(022);
        std::string reason;
        std::tie(other, reason) = GetParam().make(keep);
        if (other.empty()) GTEST_SKIP() << reason;
    }
    TempDir tmp;
    // Holds the mount for as long as the test runs. Members are destroyed in reverse order, so it
    // is released before the temporary folder.
    std::shared_ptr<void> keep;
    std::string other;
};

TEST_P(CrossingMove, ADirectoryArrivesAsTheSameTreeAndLeavesItsSource) {
    // Lies outside the moved album and is reached from it by a link. If the copy followed that
    // link, its text would turn up in the library; if the removal followed it, the file would be
    // gone.
    writeFile(tmp / "private/secret", "not for sharing");
    buildAlbum(tmp / "dl/Album", tmp / "private/secret");
    // Taken before the move, while the source still exists. Its keys begin with "Album", as they
    // do below the destination's parent, so the two maps line up.
    const auto before = describe(tmp / "dl");  // the album directory's own bits and times too
    const Status result = move(tmp / "dl/Album", other + "/untagged/Album");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(describe(other + "/untagged"), before);  // and no temporary beside it
    EXPECT_FALSE(exists(tmp / "dl/Album"));
    EXPECT_EQ(readFile(tmp / "private/secret"), "not for sharing");
}

TEST_P(CrossingMove, ALinkArrivesAsALinkWithItsOwnTextAndItsTargetIsNeverRead) {
    writeFile(tmp / "private/secret", "not for sharing");
    makeDirs(tmp / "dl");
    // The relative text leads to the secret from dl but not from the destination's lib directory.
    // It must arrive unchanged, neither resolved nor rewritten for its new place.
    const std::string targets[] = {tmp / "private/secret", "../private/secret",
                                   "/nonexistent/target"};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        makeLink(target, tmp / "dl/link");
        setTimes(tmp / "dl/link", 1200000000, 1300000000);
        const auto before = describe(tmp / "dl");
        const Status result = move(tmp / "dl/link", other + "/lib/link");
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(describe(other + "/lib"), before);
        EXPECT_FALSE(exists(tmp / "dl/link"));
        // Frees the destination's name for the next target, and leaves lib empty so that the next
        // comparison sees one entry.
        ASSERT_EQ(::unlink((other + "/lib/link").c_str()), 0);
    }
    EXPECT_EQ(readFile(tmp / "private/secret"), "not for sharing");
}

// A tree is checked as a whole before the first byte is copied. The odd entry is named m, between
// a.jpg and z.jpg, so a check made entry by entry during the copy could already have handled its
// neighbour.
TEST_P(CrossingMove, AnEntryThatCannotCrossFailsTheWholeTreeBeforeAnythingIsCopied) {
    struct Case {
        std::string name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a device",
         [](const std::string& p) {
             // Making a device node takes a privilege (CAP_MKNOD); without it this assertion fails
             // the test instead of skipping it.
             ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
         }},
        {"a socket",
         [](const std::string& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // The path must be strictly shorter than the array: the address starts as zeros, and
             // the one left after the copied text ends it.
             ASSERT_LT(p.size(), sizeof addr.sun_path);
             p.copy(addr.sun_path, p.size());
             // It is bind that makes the socket's entry in the directory, and the entry stays
             // there after the descriptor is closed.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(fd);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dl;
        writeFile(dl / "Album/01.flac", "audio");
        writeFile(dl / "Album/Scans/a.jpg", "a");
        writeFile(dl / "Album/Scans/z.jpg", "z");
        // Added last, so the rest of the album is complete before the entry that stops the move.
        c.make(dl / "Album/Scans/m");
        const Lines before = listTree(dl.path());
        const Status result = move(dl / "Album", other + "/held/Album");
        ASSERT_FALSE(result);
        // The message names the entry below the source, not the destination, and gives the text of
        // EINVAL.
        EXPECT_EQ(result.error().message, "read " + dl / "Album/Scans/m" + ": invalid argument");
        // The cases share this destination, so whatever one of them left here would also fail
        // those after it.
        EXPECT_EQ(listTree(other + "/held"), Lines{});
        EXPECT_EQ(listTree(dl.path()), before);
        EXPECT_EQ(readFile(dl / "Album/Scans/z.jpg"), "z");
    }
}

TEST_P(CrossingMove, FilesLinkedToEachOtherStayLinkedAndALinkToOutsideIsCopied) {
    writeFile(tmp / "dl/Album/Scans/front.jpg", "front");
    writeFile(tmp / "elsewhere/back.jpg", "back");
    // Together with the original name this makes three names for one inode, two in Scans and one
    // in the album's root. The copy must recognise them across directories.
    const std::pair<std::string, std::string> links[] = {
        {"Album/Scans/front.jpg", "Album/Scans/front copy.jpg"},
        {"Album/Scans/front.jpg", "Album/cover.jpg"},
    };
    for (const auto& [existing, name] : links) {
        ASSERT_EQ(::link((tmp / ("dl/" + existing)).c_str(), (tmp / ("dl/" + name)).c_str()), 0);
    }
    // The fourth file has one name inside the album and one outside, so its link count is 2 before
    // the move.
    ASSERT_EQ(
        ::link((tmp / "elsewhere/back.jpg").c_str(), (tmp / "dl/Album/Scans/back.jpg").c_str()), 0);
    const Status result = move(tmp / "dl/Album", other + "/held/Album");
    ASSERT_TRUE(result) << result.error().message;
    const std::string held = other + "/held/Album/";
    const struct stat front = lstatOf(held + "Scans/front.jpg");
    // Three names of one file, not three files with equal content, which would show a count of 1
    // each.
    EXPECT_EQ(front.st_nlink, 3u);
    for (const char* name : {"Scans/front copy.jpg", "cover.jpg"}) {
        SCOPED_TRACE(name);
        // Inode numbers can be compared because both names lie on the destination's file system.
        EXPECT_EQ(lstatOf(held + name).st_ino, front.st_ino);
        EXPECT_EQ(readFile(held + name), "front");
    }
    // Its other name is not part of the move: one file here, the one there left alone.
    EXPECT_EQ(lstatOf(held + "Scans/back.jpg").st_nlink, 1u);
    EXPECT_EQ(readFile(held + "Scans/back.jpg"), "back");
    // Falls from 2 to 1: the move removed the album's name for the file and left this one.
    EXPECT_EQ(lstatOf(tmp / "elsewhere/back.jpg").st_nlink, 1u);
    EXPECT_FALSE(exists(tmp / "dl/Album"));
}

INSTANTIATE_TEST_SUITE_P(Mounts, CrossingMove,
                         ::testing::Values(OtherMount{"tmpfs", mountTmpfs},
                                           OtherMount{"bind", mountBind}),
                         [](const auto& info) { return info.param.name; });

// Runs out of room at a chosen step of the copy and checks four things: the error names the entry,
// no temporary is left, the source is unchanged, and the new parent directory stays.
TEST(CrossingMoveFailure, AFullFileSystemLeavesNoTemporaryNamesTheFileAndKeepsTheSource) {
    struct Case {
        std::string name, size, options, failing;
    };
    // The failing entry as the error names it, below the destination's real name.
    const Case cases[] = {
        {"no space for a file's bytes", "64k", "", "write DEST/Scans/big.jpg"},
        {"no inode for a file", "1m", "nr_inodes=6", "open DEST/Scans/big.jpg"},
        {"no inode for a directory", "1m", "nr_inodes=5", "mkdir DEST/Scans"},
        {"no inode for a link", "1m", "nr_inodes=4", "symlink DEST/a-link"},
    };
    // The inode limits count up the copy. The root, lib and the album's directory take three, then
    // come 01.flac, a-link, Scans and Scans/big.jpg. With 4 inodes the link is the first entry
    // without one, with 5 the directory Scans, with 6 big.jpg. In the first case inodes suffice,
    // but 200 KiB do not fit into 64 KiB.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmpfsMount small(c.size, c.options);
        // A skip returns from the whole test, so the remaining cases are not tried either.
        if (!small.ok()) GTEST_SKIP() << small.reason();
        TempDir dl;
        writeFile(dl / "Album/01.flac", "audio");
        makeLink("01.flac", dl / "Album/a-link");
        writeFile(dl / "Album/Scans/big.jpg", std::string(200 * 1024, 'b'));
        // The copy has read some of the files, as any reader would.
        const auto before = describe(dl.path(), AccessTimes::kIgnored);
        const std::string dest = small.path() + "/lib/Album";
        const Status result = move(dl / "Album", dest);
        ASSERT_FALSE(result);
        std::string want = c.failing;
        // Puts the real destination in place of the four letters, so "mkdir DEST/Scans" becomes
        // "mkdir " followed by that path and "/Scans". The temporary's own name must not appear in
        // the message.
        want.replace(want.find("DEST"), 4, dest);
        EXPECT_EQ(result.error().message, want + ": no space left on device");
        // The parent directory made for the move remains, empty; the half-made copy is gone.
        EXPECT_EQ(listTree(small.path()), Lines{"lib/"});
        EXPECT_EQ(describe(dl.path(), AccessTimes::kIgnored), before);
    }
}

// A sparse file keeps its holes, alone and inside a tree: 1 GiB of mostly holes fits on a
// 64 MiB file system, its data where it was, its size whole.
TEST(CrossingMoveOfHoles, ASparseFileTakesNoMoreSpaceThanAtItsSource) {
    constexpr off_t kSize = off_t{1} << 30;
    // Three short pieces with hundreds of MiB between them. The last starts 5 bytes past a MiB
    // boundary, so data that does not begin at a block's start is covered too.
    const std::pair<off_t, std::string> data[] = {
        {0, "start"}, {off_t{300} << 20, "middle"}, {(off_t{700} << 20) + 5, "late"}};
    struct Case {
        std::string name, build, from, to, file;  // below the download / the mount
    };
    const Case cases[] = {
        {"a file", "big.iso", "big.iso", "lib/big.iso", "lib/big.iso"},
        {"a file in a tree", "Album/Disc/big.iso", "Album", "held/Album",
         "held/Album/Disc/big.iso"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmpfsMount small("64m");
        if (!small.ok()) GTEST_SKIP() << small.reason();
        TempDir dl;
        // Makes the directory that will hold the file by cutting the path at its last slash: the
        // download folder itself for "big.iso", Album/Disc below it for the other case.
        makeDirs(std::string(dl / c.build).substr(0, (dl / c.build).rfind('/')));
        {
            const int fd = ::open((dl / c.build).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            for (const auto& [at, text] : data) {
                // Writing at an offset past the end leaves the gap unallocated, which is what
                // makes the holes.
                ASSERT_EQ(::pwrite(fd, text.data(), text.size(), at), ssize_t(text.size()));
            }
            // A hole at the end too, which only the size makes.
            ASSERT_EQ(::ftruncate(fd, kSize), 0);
            ::close(fd);
        }
        // Read before the move, which removes the source. The copy may take as much space as this
        // file did or three pages, 12288 bytes, whichever is more.
        const struct stat source = lstatOf(dl / c.build);
        const Status result = move(dl / c.from, small.path() + "/" + c.to);
        ASSERT_TRUE(result) << result.error().message;
        const std::string copy = small.path() + "/" + c.file;
        const struct stat st = lstatOf(copy);
        EXPECT_EQ(st.st_size, kSize);
        // Allocation units may differ between file systems: a page for each piece of data.
        EXPECT_LE(st.st_blocks * 512, std::max<blkcnt_t>(source.st_blocks * 512, 3 * 4096));
        const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (const auto& [at, text] : data) {
            std::string got(text.size(), '\0');
            EXPECT_EQ(::pread(fd, got.data(), got.size(), at), ssize_t(got.size()));
            EXPECT_EQ(got, text);
        }
        // And between them nothing but zeros: the holes read as holes do.
        std::string between(4096, 'x');
        // Reads at 500 MiB, between the pieces at 300 and 700 MiB. The buffer starts filled with
        // x, so bytes the read did not deliver cannot pass for zeros.
        EXPECT_EQ(::pread(fd, between.data(), between.size(), off_t{500} << 20),
                  ssize_t(between.size()));
        EXPECT_EQ(between, std::string(4096, '\0'));
        ::close(fd);
        EXPECT_FALSE(exists(dl / c.from));
    }
}

// Creation modes are exact whatever the umask, and only for what the move creates.
TEST(CreationModesOfAMove, GiveExactBitsToWhatTheMoveCreatesAndLeaveTheRestAlone) {
    ::umask(077);
    TmpfsMount other("16m");
    if (!other.ok()) GTEST_SKIP() << other.reason();
    // Directories get 0775 and files 0664. Both contain bits that the umask of 077 would take
    // away, so the modes must be set explicitly to arrive exactly.
    const CreationModes modes{0775, 0664};
    struct Case {
        std::string name;
        std::function<void(const std::string& dl)> build;
        std::string from;  // below dl
        // Chooses where the library lies: on the tmpfs, which forces a copy, or beside the
        // download, where a rename is enough.
        bool crossing;
        std::string to;                      // below the library
        std::map<std::string, mode_t> want;  // below the library: exact bits
    };
    const Case cases[] = {
        {"a renamed file and its new parents",
         [](const std::string& dl) { writeFile(dl + "/x.flac", "x", 0600); },
         "x.flac",
         false,
         "A/B/x.flac",
         {{"A", 0775}, {"A/B", 0775}, {"A/B/x.flac", 0664}}},
        {"a copied file and its new parents",
         [](const std::string& dl) { writeFile(dl + "/x.flac", "x", 0600); },
         "x.flac",
         true,
         "A/B/x.flac",
         {{"A", 0775}, {"A/B", 0775}, {"A/B/x.flac", 0664}}},
        {"a parent that exists already keeps its bits",
         [](const std::string& dl) { writeFile(dl + "/x.flac", "x", 0600); },
         "x.flac",
         false,
         "Old/New/x.flac",
         {{"Old", 0700}, {"Old/New", 0775}, {"Old/New/x.flac", 0664}}},
        {"a directory renamed whole keeps its own tree's bits",
         [](const std::string& dl) {
             // The album and Scans are made under the umask of 077. The album's expected 0700
             // comes from there, and the rename must not change it.
             writeFile(dl + "/Album/Scans/a.jpg", "a", 0600);
             ASSERT_EQ(::chmod((dl + "/Album/Scans").c_str(), 0700), 0);
         },
         "Album",
         false,
         "held/Album",
         {{"held", 0775},
          {"held/Album", 0700},
          {"held/Album/Scans", 0700},
          {"held/Album/Scans/a.jpg", 0600}}},
        {"a directory copied as a tree takes both modes",
         [](const std::string& dl) {
             // The source's 0600 and 0700 must not survive here: a copied tree is made anew, so
             // its files take 0664 and its directories 0775.
             writeFile(dl + "/Album/Scans/a.jpg", "a", 0600);
             // Puts a link among the entries the modes are applied to; it has no bits of its own
             // to check below.
             makeLink("Scans/a.jpg", dl + "/Album/a-link");
             ASSERT_EQ(::chmod((dl + "/Album/Scans").c_str(), 0700), 0);
         },
         "Album",
         true,
         "held/Album",
         {{"held", 0775},
          {"held/Album", 0775},
          {"held/Album/Scans", 0775},
          {"held/Album/Scans/a.jpg", 0664}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        makeDirs(tmp / "dl");
        c.build(tmp / "dl");
        // The tmpfs is shared by the cases, so each gets a directory of its own there. The other
        // library lies in a temporary folder that is new for each case.
        const std::string library = c.crossing ? other.path() + "/" + c.name : tmp / "lib";
        makeDirs(library + "/Old");
        // Bits that differ from the requested 0775, so a move that also changed parents it found
        // in place would be noticed.
        ASSERT_EQ(::chmod((library + "/Old").c_str(), 0700), 0);
        const Status result = move(tmp / "dl/" + c.from, library + "/" + c.to, modes);
        ASSERT_TRUE(result) << result.error().message;
        for (const auto& [rel, bits] : c.want) {
            SCOPED_TRACE(rel);
            EXPECT_EQ(lstatOf(library + "/" + rel).st_mode & 07777, bits);
        }
    }
}

TEST(CreationModesOfAMove, UnsetLeaveTheUmaskToDecide) {
    ::umask(077);
    TempDir tmp;
    writeFile(tmp / "dl/x.flac", "x", 0644);
    ASSERT_TRUE(move(tmp / "dl/x.flac", tmp / "lib/A/x.flac"));
    // The new parent gets what the umask leaves, 0777 without 077. The file was renamed and not
    // created, so it keeps its 0644 in spite of the umask.
    EXPECT_EQ(lstatOf(tmp / "lib/A").st_mode & 07777, 0700u);
    EXPECT_EQ(lstatOf(tmp / "lib/A/x.flac").st_mode & 07777, 0644u);
    ::umask(022);
}

// A run killed while it copies leaves its temporary; the next copy into that directory
// removes it, unless a live run holds its lock.
TEST(LeftoverTemporaries, AreRemovedByTheNextCopyIntoTheirDirectoryUnlessLocked) {
    // One mount serves all cases; each works in a directory named after it.
    TmpfsMount other("16m");
    if (!other.ok()) GTEST_SKIP() << other.reason();
    ::umask(022);
    struct Case {
        std::string name;
        bool directory;  // what is moved
        // Plants the leftover, in the destination directory or inside the source tree.
        std::function<void(const std::string& album, const std::string& dl)> leave;
        Lines want;  // the destination directory afterwards
    };
    // The form that counts as a temporary: the prefix, sixteen hexadecimal digits and the suffix.
    // The last case has four digits, so that file must stay.
    const std::string stale = ".tune-shelver-0123456789abcdef.part";
    const Case cases[] = {
        {"a file left by a killed run",
         false,
         [&](const std::string& a, const std::string&) { writeFile(a + "/" + stale, "half"); },
         {"01.flac"}},
        {"a tree left by a killed run",
         true,
         [&](const std::string& a, const std::string&) {
             // A leftover can be a directory with content, so its removal has to go down into it.
             writeFile(a + "/" + stale + "/Scans/x.jpg", "half");
         },
         {"Scans/", "Scans/a.jpg"}},
        {"a source half removed inside the tree it moves",
         true,
         [&](const std::string&, const std::string& dl) {
             // Here the leftover lies inside the tree that is moved: it must not arrive with the
             // copy, and it goes away with the source.
             writeFile(dl + "/Scans/" + stale + "/x.jpg", "a copy is in the library already");
         },
         {"Scans/", "Scans/a.jpg"}},
        {"a name that only looks like one",
         false,
         [&](const std::string& a, const std::string&) {
             writeFile(a + "/.tune-shelver-0123.part", "mine");
         },
         {".tune-shelver-0123.part", "01.flac"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dl;
        writeFile(dl / "01.flac", "audio");
        writeFile(dl / "Scans/a.jpg", "a");
        const std::string album = other.path() + "/" + c.name;
        c.leave(album, dl.path());
        const std::string from = c.directory ? dl / "Scans" : dl / "01.flac";
        const std::string to = album + (c.directory ? "/Scans" : "/01.flac");
        const Status result = move(from, to);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(listTree(album), c.want);
        // What was not moved has to be there still: the file after a directory's move, the
        // directory after the file's.
        const Lines left = c.directory ? Lines{"01.flac"} : Lines{"Scans/", "Scans/a.jpg"};
        EXPECT_EQ(listTree(dl.path()), left);
    }

    // A temporary another run is writing, locked, stays.
    TempDir dl;
    writeFile(dl / "01.flac", "audio");
    const std::string album = other.path() + "/locked";
    writeFile(album + "/" + stale, "being written");
    const int held = ::open((album + "/" + stale).c_str(), O_RDONLY);
    // A flock lock belongs to the open file description. It therefore also conflicts with a second
    // open in the same process, which lets the test play the other run. It is held until the close
    // below, after the move has finished.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(move(dl / "01.flac", album + "/01.flac"));
    ::close(held);
    // The move itself succeeds beside the locked temporary; it passes over that file instead of
    // waiting or failing.
    EXPECT_EQ(listTree(album), (Lines{stale, "01.flac"}));
    EXPECT_EQ(readFile(album + "/" + stale), "being written");
}

// exFAT through FUSE has no no-replace rename: each name is taken by a reservation.
TEST(WithoutTheNoReplaceRename, MovesStillArriveWholeAndNothingIsLeftBeside) {
    // Covers both ways onto such a file system, a copy from outside and a rename within it, each
    // for a file and for a directory.
    ExfatMount exfat;
    if (!exfat.ok()) GTEST_SKIP() << exfat.reason();
    ::umask(022);
    TempDir tmp;
    writeFile(tmp / "dl/01.flac", "copied in");
    writeFile(exfat.path() + "/dl/02.flac", "renamed on the same file system");
    writeFile(exfat.path() + "/dl/Album/Scans/a.jpg", "a tree renamed whole");
    writeFile(tmp / "dl/Other/Scans/b.jpg", "a tree copied in");
    struct Case {
        // An empty content marks a directory, which cannot be read as a file; the listing after
        // the loop checks those.
        std::string from, to, content;
    };
    const std::string lib = exfat.path() + "/lib";
    const Case cases[] = {
        {tmp / "dl/01.flac", lib + "/A/01.flac", "copied in"},
        {exfat.path() + "/dl/02.flac", lib + "/A/02.flac", "renamed on the same file system"},
        {exfat.path() + "/dl/Album", lib + "/Album", ""},
        {tmp / "dl/Other", lib + "/Other", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const Status result = move(c.from, c.to);
        ASSERT_TRUE(result) << result.error().message;
        if (!c.content.empty()) {
            EXPECT_EQ(readFile(c.to), c.content);
        }
        EXPECT_FALSE(exists(c.from));
    }
    // The exact listing would also show a reservation or temporary left under another name.
    EXPECT_EQ(listTree(lib),
              (Lines{"A/", "A/01.flac", "A/02.flac", "Album/", "Album/Scans/", "Album/Scans/a.jpg",
                     "Other/", "Other/Scans/", "Other/Scans/b.jpg"}));
    EXPECT_EQ(readFile(lib + "/Other/Scans/b.jpg"), "a tree copied in");
}

// Where neither the no-replace rename nor hard links take the finished copy, the file is
// written again under its real name from the descriptor the move opened without following a
// link: a source swapped for a link meanwhile is never read through. The move is held in that
// open by a permission watch while the swap is made.
TEST(WithoutTheNoReplaceRename, ASourceSwappedForALinkAfterItsOpenIsNeverReadThrough) {
    ExfatMount exfat;
    if (!exfat.ok()) GTEST_SKIP() << exfat.reason();
    TempDir tmp;
    writeFile(tmp / "outside/id_rsa", "private key", 0600);
    const std::string from = tmp / "dl/01.flac";
    const std::string to = exfat.path() + "/lib/A/01.flac";
    writeFile(from, "the track");
    // Set up after the file is written, so the test's own open is not the one held, and before the
    // thread starts, so the move's open cannot slip past.
    testing::OpenGate gate(from);
    if (!gate.ok()) GTEST_SKIP() << gate.reason();
    Status result;
    // The thread writes result and the test reads it after the join, so the two do not touch it at
    // once.
    std::thread mover([&] { result = move(from, to); });
    const bool held = gate.waitForOpen();
    if (held) {
        // The open being held has already found the original file, which lives on without its
        // name; the path now leads to the private one. These are EXPECTs because an early return
        // would destroy a thread not yet joined, and that ends the program.
        EXPECT_EQ(::unlink(from.c_str()), 0);
        EXPECT_EQ(::symlink((tmp / "outside/id_rsa").c_str(), from.c_str()), 0);
    }
    // Released whether or not the open was seen, so the move can finish and the join return. The
    // fatal check of held waits until after the join for the same reason.
    gate.release();
    mover.join();
    ASSERT_TRUE(held) << "the move never opened its source";
    ASSERT_TRUE(result) << result.error().message;
    // The text comes from the file as it was when opened, not from what its name points to now.
    EXPECT_EQ(readFile(to), "the track");
    EXPECT_EQ(listTree(exfat.path() + "/lib"), (Lines{"A/", "A/01.flac"}));
    EXPECT_EQ(readFile(tmp / "outside/id_rsa"), "private key");
}

}  // namespace
}  // namespace shelver::placement
