// Directories a move must change but may not: a read-only mount, or permissions that the
// running user lacks. The plan names the cause before anything moves, and nothing is copied
// that could not be removed at its source.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "fixtures/aliases.h"
#include "fixtures/id3_builder.h"
#include "fixtures/sample_track.h"
#include "fixtures/tools.h"

namespace shelver {
namespace {

const std::string kPathTemplate = "{{.AlbumArtist}}/{{.Album}} ({{.Year}})";
const std::string kFileTemplate = "{{printf \"%02d\" .Track}} {{.Title}}";
const std::string kAlbumDir = "Bjork/Homogenic (1997)";

// `directory` seen read-only at `at` (a bind mount, remounted read-only); unmounted again
// on destruction.
class ReadOnlyView {
  public:
    ReadOnlyView(const std::string& directory, const std::string& at) : at_(at) {
        makeDirs(at);
        if (::mount(directory.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            reason_ = std::string("bind mount not allowed: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            reason_ = std::string("read-only remount not allowed: ") + std::strerror(errno);
        }
    }
    ~ReadOnlyView() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    ReadOnlyView(const ReadOnlyView&) = delete;
    ReadOnlyView& operator=(const ReadOnlyView&) = delete;
    bool ok() const { return mounted_ && reason_.empty(); }
    const std::string& reason() const { return reason_; }

  private:
    std::string at_;
    bool mounted_ = false;
    std::string reason_;
};

std::string track() {
    return testing::mp3WithValues(3, testing::albumTrack("Hunter", 1), 64);
}

TEST(Unwritable, AReadOnlyDirectoryIsForeseenWithTheMovesOwnErrorBeforeAnythingMoves) {
    struct Case {
        std::string name;
        // Builds the download (in SRC, seen read-only at RO when `readOnly` is "download"),
        // and says where the library and the holding folder are.
        std::string readOnly;  // "download", "library" or "holding"
        bool tagged;
        Lines messages;  // TMP for the temporary directory
    };
    const Case cases[] = {
        {"a read-only holding folder",
         "holding",
         false,
         {"no tags found, moving to notags folder",
          "ERROR: rename TMP/untagged/Album: read-only file system"}},
        {"a read-only library: its first new folder cannot be made",
         "library",
         true,
         {"found tags, moving based on tags", "ERROR: mkdir TMP/lib/Bjork: read-only file system"}},
        {"a download on a read-only mount, its library on another",
         "download",
         true,
         {"found tags, moving based on tags",
          "ERROR: rename ro/Album/01.mp3: read-only file system"}},
        {"an untagged download on a read-only mount",
         "download",
         false,
         {"no tags found, moving to notags folder",
          "ERROR: rename ro/Album: read-only file system"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string source = c.readOnly == "download" ? "src" : "dl";
        if (c.tagged) {
            writeFile(tmp / (source + "/Album/01.mp3"), track());
        } else {
            writeFile(tmp / (source + "/Album/notes.txt"), "notes");
        }
        writeFile(tmp / (source + "/Album/cover.jpg"), "jpeg");
        makeDirs(tmp / "writable");
        std::string library = tmp / "lib", holding = tmp / "untagged";
        std::string download = "dl/Album";
        // The library's root is there, as a user's is: a run makes a missing one first, to
        // take the library's lock, before it plans.
        if (c.readOnly != "library") makeDirs(library);
        std::unique_ptr<ReadOnlyView> view;
        if (c.readOnly == "download") {
            view = std::make_unique<ReadOnlyView>(tmp / "src", tmp / "ro");
            download = "ro/Album";
        } else {
            makeDirs(tmp / "backing");
            view = std::make_unique<ReadOnlyView>(tmp / "backing",
                                                  c.readOnly == "library" ? library : holding);
        }
        if (!view->ok()) GTEST_SKIP() << view->reason();
        const Snapshot before = snapshot(tmp.path());

        const RunResult r = testing::runIn(
            tmp.path(), {download},
            testing::librarySettings(library, kPathTemplate, kFileTemplate, holding));
        Lines messages = c.messages;
        for (std::string& m : messages) {
            if (const size_t at = m.find("TMP"); at != std::string::npos) {
                m.replace(at, 3, tmp.path());
            }
        }
        EXPECT_EQ(r.status, 1) << r.stderrText;
        EXPECT_EQ(r.logMessages, messages);
        EXPECT_EQ(snapshot(tmp.path()), before);
    }
}

// A user who may not write the download: the move fails with its own cause, and nothing is
// copied (a copy could not remove its source, and the file would be in both places).
TEST(Unwritable, ADownloadTheUserCannotWriteFailsWithPermissionDeniedAndNothingIsCopied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
    if (!testing::toolInstalled("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    struct Case {
        std::string name;
        bool tagged;
        std::string error;
    };
    const Case cases[] = {
        {"tagged: a file of the download", true, "rename dl/Album/01.mp3: permission denied"},
        {"untagged: the download itself", false, "rename dl/Album: permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
        writeFile(tmp / "dl/Album/01.mp3", c.tagged ? track() : "not tagged");
        // Root's download folder and download, which another user may read but not change.
        ASSERT_EQ(::chmod((tmp / "dl").c_str(), 0755), 0);
        ASSERT_EQ(::chmod((tmp / "dl/Album").c_str(), 0755), 0);
        for (const char* dir : {"lib", "untagged"}) {
            makeDirs(tmp / dir);
            ASSERT_EQ(::chown((tmp / dir).c_str(), 65534, 65534), 0);
        }
        const Snapshot before = snapshot(tmp.path());
        RunOptions options;
        options.binary = "/usr/bin/setpriv";
        options.args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                        testing::tuneShelverPath(), "dl/Album"};
        options.env =
            testing::librarySettings(tmp / "lib", kPathTemplate, kFileTemplate, tmp / "untagged");
        options.cwd = tmp.path();
        const RunResult r = runTuneShelver(options);
        EXPECT_EQ(r.status, 1) << r.stderrText;
        ASSERT_FALSE(r.logMessages.empty());
        EXPECT_EQ(r.logMessages.back(), "ERROR: " + c.error);
        EXPECT_EQ(snapshot(tmp.path()), before);
    }
}

}  // namespace
}  // namespace shelver
