// slskd's downloads folder: where it is, the refusal of a download that is it or holds it,
// and the emptied parents removed below it, on real trees and mounts.
#include "driver/slskd_folder.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/sys.h"
#include "fixtures/aliases.h"

namespace shelver::driver {
namespace {

using Opt = std::optional<std::string>;

// An empty variable counts as unset: {"", "/app"} falls through to "/app/downloads", and {"", ""}
// gives no folder at all. The slash ending "/app/" is not doubled, and a relative value of the own
// variable comes back as it stands.
TEST(SlskdDownloadsFolder, TheOwnVariableFirstThenTheAppFolder) {
    struct Row {
        Opt downloadsDir, appDir, want;
    };
    const Row rows[] = {
        {{}, {}, {}},
        {"", "", {}},
        {"/data/dl", {}, "/data/dl"},
        {"/data/dl", "/app", "/data/dl"},
        {"", "/app", "/app/downloads"},
        {{}, "/app/", "/app/downloads"},
        {{}, "", {}},
        {"relative/dl", {}, "relative/dl"},
    };
    for (const Row& row : rows) {
        // An empty value prints as nothing, so "(unset)" keeps the two cases apart in a failure's
        // trace.
        SCOPED_TRACE(row.downloadsDir.value_or("(unset)") + " " + row.appDir.value_or("(unset)"));
        EXPECT_EQ(slskdDownloadsFolder(row.downloadsDir, row.appDir), row.want);
    }
}

// A mount on a directory of the test's tree, undone before the tree goes.
class MountAt {
  public:
    // A failed mount is no test failure here. The reason is kept so that the test can skip itself
    // where mounting is not permitted.
    MountAt(const std::string& source, const std::string& target, const char* type,
            unsigned long flags)
        : target_(target) {
        mounted_ = ::mount(source.c_str(), target.c_str(), type, flags, nullptr) == 0;
        if (!mounted_) reason_ = std::string("cannot mount here: ") + std::strerror(errno);
    }
    // Declare a MountAt after the TempDir that holds its target. Locals are destroyed in reverse
    // order, so the mount is then gone before the tree is deleted.
    ~MountAt() {
        // MNT_DETACH takes the mount out of the tree at once even if something below it is still
        // in use, where a plain unmount would fail as busy.
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same target a second time.
    MountAt(const MountAt&) = delete;
    MountAt& operator=(const MountAt&) = delete;
    bool ok() const { return mounted_; }
    const std::string& reason() const { return reason_; }

  private:
    std::string target_;
    bool mounted_ = false;
    std::string reason_;
};

// Both paths are expected exactly as the caller spelt them, so a download given with a trailing
// slash shows that slash in the message.
std::string refusal(const std::string& download, const std::string& folder) {
    return "the download directory " + download + " is slskd's downloads folder " + folder +
           " or lies above it: set slskd's \"subdirectory\" option for the script so that each "
           "event names one download";
}

TEST(RefuseSlskdFolderAsDownload, RefusesTheFolderAndWhatHoldsItHoweverSpelt) {
    TempDir tmp;
    const std::string folder = tmp / "slskd/downloads";
    makeDirs(folder + "/user/Album");
    // "other" has to exist for "slskd/other/../downloads" to name the folder on disk as well as
    // lexically. It is also the plain sibling that must be accepted.
    makeDirs(tmp / "slskd/other");
    ASSERT_EQ(::symlink(folder.c_str(), (tmp / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "slskd").c_str(), (tmp / "to-slskd").c_str()), 0);
    struct Row {
        std::string download, folder;
        bool refused;
    };
    // Refused are the folder and what lies above it, up to "/". What lies below or beside it is
    // accepted: "downloads/user/Album" is one download and cannot hold the folder.
    const Row rows[] = {
        {folder, folder, true},
        {folder + "/", folder, true},
        {folder, folder + "/", true},
        {tmp / "slskd", folder, true},
        {tmp.path(), folder, true},
        {"/", folder, true},
        {tmp / "slskd/other/../downloads", folder, true},
        {tmp / "to-folder", folder, true},  // a link's spelling: caught by identity
        {folder, tmp / "to-folder", true},
        {tmp / "to-slskd", folder, true},
        {tmp / "slskd/downloads/user/Album", folder, false},
        {tmp / "slskd/downloads/user", folder, false},
        {tmp / "slskd/other", folder, false},
        {tmp / "slskd/downloadsX", folder, false},
        {tmp / "to-folder/user", folder, false},
        // Neither need exist for the lexical comparison.
        {tmp / "gone", tmp / "gone/downloads", true},
        {tmp / "gone/downloads/x", tmp / "gone/downloads", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.download + " vs " + row.folder);
        const Status status = refuseSlskdFolderAsDownload(row.download, row.folder);
        if (row.refused) {
            // An ASSERT, since the next line reads the error, which a successful status does not
            // have. It ends the whole test, so later rows are not tried.
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().message, refusal(row.download, row.folder));
        } else {
            // The streamed message is evaluated only when the expectation fails, so error() is not
            // read from a success.
            EXPECT_TRUE(status) << status.error().message;
        }
    }
}

TEST(RefuseSlskdFolderAsDownload, ComparesARelativeSpellingAgainstTheWorkingDirectory) {
    const auto cwd = currentDirectory();
    ASSERT_TRUE(cwd);
    // The test creates none of these paths. The relative ones have to be put below the working
    // directory and reduced: "x/../downloads/" becomes this folder without any "x" on disk.
    const std::string folder = *cwd + "/downloads";
    EXPECT_FALSE(refuseSlskdFolderAsDownload(".", folder));
    EXPECT_FALSE(refuseSlskdFolderAsDownload("downloads", folder));
    EXPECT_FALSE(refuseSlskdFolderAsDownload("x/../downloads/", folder));
    EXPECT_TRUE(refuseSlskdFolderAsDownload("downloads/Album", folder));
    // Here the folder is the relative side: "downloads/Album/.." reduces to the working
    // directory's "downloads", and the download lies below it.
    EXPECT_TRUE(refuseSlskdFolderAsDownload(*cwd + "/downloads/Album", "downloads/Album/.."));
}

// A bind mount gives the folder a second path that neither spelling nor resolving reveals.
TEST(RefuseSlskdFolderAsDownload, CatchesTheFolderSeenThroughABindMount) {
    TempDir tmp;
    makeDirs(tmp / "app/downloads");
    makeDirs(tmp / "view");
    // For MS_BIND the file system type is ignored, hence the nullptr. From here on "view" is the
    // same directory as "app", and "view/downloads" the same as the folder.
    MountAt bind(tmp / "app", tmp / "view", nullptr, MS_BIND);
    if (!bind.ok()) GTEST_SKIP() << bind.reason();
    const std::string folder = tmp / "app/downloads";
    EXPECT_FALSE(refuseSlskdFolderAsDownload(tmp / "view/downloads", folder));
    // No part of the folder's own path is called "view", yet it is the directory that holds the
    // folder.
    EXPECT_FALSE(refuseSlskdFolderAsDownload(tmp / "view", folder));
    EXPECT_TRUE(refuseSlskdFolderAsDownload(tmp / "view/downloads/x", folder));
}

TEST(RemoveEmptiedParents, RemovesEmptyParentsUpToTheFolderOnly) {
    struct Row {
        std::string name;
        std::vector<std::string> files;  // made below the test's tree before the call
        std::string download, folder;
        // In the order of removal, deepest first, since the vectors are compared element by
        // element.
        std::vector<std::string> removed;  // relative to the tree
        std::vector<std::string> tree;     // what is left below the tree
    };
    // In the first row the walk starts at "dl/a/b/c", the parent of the already absent Album, goes
    // up through "dl/a/b" and "dl/a", and stops at "dl", which stays although empty. In the last
    // row the parent "dl/a/b" is itself missing, and the empty "dl/a" above it stays.
    const Row rows[] = {
        {"a chain of empty parents",
         {"dl/a/b/c/"},
         "dl/a/b/c/Album",
         "dl",
         {"dl/a/b/c", "dl/a/b", "dl/a"},
         {"dl/"}},
        {"a parent that holds something else",
         {"dl/a/b/c/", "dl/a/keep.flac"},
         "dl/a/b/c/Album",
         "dl",
         {"dl/a/b/c", "dl/a/b"},
         {"dl/", "dl/a/", "dl/a/keep.flac"}},
        {"the nearest parent is not empty",
         {"dl/a/Other/x"},
         "dl/a/Album",
         "dl",
         {},
         {"dl/", "dl/a/", "dl/a/Other/", "dl/a/Other/x"}},
        {"right below the folder", {"dl/"}, "dl/Album", "dl", {}, {"dl/"}},
        {"the folder itself", {"dl/"}, "dl", "dl", {}, {"dl/"}},
        {"outside the folder",
         {"dl/", "elsewhere/a/"},
         "elsewhere/a/Album",
         "dl",
         {},
         {"dl/", "elsewhere/", "elsewhere/a/"}},
        {"a sibling spelt like the folder",
         {"dl/", "dlx/a/"},
         "dlx/a/Album",
         "dl",
         {},
         {"dl/", "dlx/", "dlx/a/"}},
        {"spelt with dots and a trailing slash",
         {"dl/a/b/"},
         "dl/./a/b/../b/Album/",
         "dl/",
         {"dl/a/b", "dl/a"},
         {"dl/"}},
        {"the download's parent is gone too",
         {"dl/a/"},
         "dl/a/b/Album",
         "dl",
         {},
         {"dl/", "dl/a/"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A tree for each row, because the call deletes from it.
        TempDir tmp;
        for (const std::string& file : row.files) {
            // A trailing slash marks a directory to make, anything else a file to write.
            if (file.back() == '/') {
                makeDirs(tmp / file);
            } else {
                writeFile(tmp / file, "x");
            }
        }
        std::vector<std::string> want;
        for (const std::string& dir : row.removed) want.push_back(tmp / dir);
        EXPECT_EQ(removeEmptiedParents(tmp / row.download, tmp / row.folder), want);
        EXPECT_EQ(listTree(tmp.path()), row.tree);
    }
}

// A link inside the folder leads its lexical parents elsewhere; nothing there is removed.
TEST(RemoveEmptiedParents, NeverFollowsALinkOutOfTheFolder) {
    TempDir tmp;
    makeDirs(tmp / "dl");
    // "outside/a" is empty, so a walk that trusted the spelling "dl/link/a" would remove it.
    makeDirs(tmp / "outside/a");
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "dl/link").c_str()), 0);
    EXPECT_EQ(removeEmptiedParents(tmp / "dl/link/a/Album", tmp / "dl"),
              std::vector<std::string>{});
    EXPECT_EQ(listTree(tmp.path()), (Lines{"dl/", "dl/link", "outside/", "outside/a/"}));
}

TEST(RemoveEmptiedParents, FollowsALinkToTheFolderItself) {
    TempDir tmp;
    makeDirs(tmp / "real/a/b");
    ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "dl").c_str()), 0);
    // The returned paths are the resolved ones, below "real" and not below the link "dl" that the
    // caller named.
    EXPECT_EQ(removeEmptiedParents(tmp / "dl/a/b/Album", tmp / "dl"),
              (std::vector<std::string>{tmp / "real/a/b", tmp / "real/a"}));
    EXPECT_EQ(listTree(tmp.path()), (Lines{"dl", "real/"}));
}

TEST(RemoveEmptiedParents, StopsAtAMountPoint) {
    struct Row {
        std::string name;
        bool bind;  // else a tmpfs: another file system
        std::vector<std::string> removed;
    };
    const Row rows[] = {
        // The parents on the tmpfs are on another file system than the folder: all stay.
        {"tmpfs", false, {}},
        // One file system, but the mount point itself cannot go.
        {"bind mount", true, {"dl/m/x"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        makeDirs(tmp / "dl/m");
        makeDirs(tmp / "backing");
        const std::string source = row.bind ? tmp / "backing" : "tmpfs";
        MountAt mount(source, tmp / "dl/m", row.bind ? nullptr : "tmpfs", row.bind ? MS_BIND : 0);
        // Skipping returns from the whole test, so the bind row is not tried either if the tmpfs
        // cannot be mounted.
        if (!mount.ok()) GTEST_SKIP() << mount.reason();
        // Made after the mount: a directory made before it would be hidden underneath.
        makeDirs(tmp / "dl/m/x");
        std::vector<std::string> want;
        for (const std::string& dir : row.removed) want.push_back(tmp / dir);
        EXPECT_EQ(removeEmptiedParents(tmp / "dl/m/x/Album", tmp / "dl"), want);
        EXPECT_TRUE(exists(tmp / "dl/m"));
        // The bind row loses "x" and keeps the mount point; the tmpfs row keeps both.
        EXPECT_EQ(exists(tmp / "dl/m/x"), row.removed.empty());
    }
}

}  // namespace
}  // namespace shelver::driver
