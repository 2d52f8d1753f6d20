/*
 * Checks how the kind of a file system is found and what follows from it: whether it holds links
 * and which chmod it would refuse. parseMountInfoLine picks type, source and options out of a
 * mount table line, kindOf turns them and a signature into a kind, and modeRefusal asks that kind
 * for the error a mode would meet. The first two tests work on fixed text and need no mount. The
 * last one asks about real mounts and compares the two ways through fsKindOf.
 */
#include "placement/fs_kind.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <memory>

#include "base/fs_query.h"
#include "base/sys.h"
#include "fixtures/files.h"
#include "fixtures/mount.h"

namespace shelver::placement {
namespace {

TEST(MountTable, TheLineOfTheDeviceGivesTypeSourceAndOptions) {
    const dev_t fuse = makedev(0, 48);
    struct Case {
        const char* what;
        const char* line;
        // Left empty together where the line must give no entry.
        std::optional<std::string> type, source, options;
    };
    // A varying number of optional fields stands before the lone dash, none in the first line and
    // two in the second, so the type has to be found from the dash and not by its column. The
    // table writes a space inside a field as \040, which must be turned back.
    const Case cases[] = {
        {"FAT through FUSE",
         "54 32 0:48 / /tmp/m rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw,user_id=0",
         "fuse.fusefat", "fusefat", "rw,user_id=0"},
        {"optional fields before the separator",
         "54 32 0:48 / /tmp/m rw shared:7 master:1 - vfat /dev/sdb1 rw,fmask=0022,dmask=0022",
         "vfat", "/dev/sdb1", "rw,fmask=0022,dmask=0022"},
        {"a source with a space", "54 32 0:48 / /m rw - fuse /srv/my\\040disk.img rw", "fuse",
         "/srv/my disk.img", "rw"},
        {"another device", "54 32 0:49 / /tmp/m rw - ext4 /dev/sda1 rw", {}, {}, {}},
        {"a line cut short", "54 32 0:48 / /tmp/m rw - ext4", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto entry = parseMountInfoLine(c.line, fuse);
        // Both have a value or neither does, so the expected fields can be read below once there
        // is an entry.
        ASSERT_EQ(entry.has_value(), c.type.has_value());
        if (!entry) continue;
        EXPECT_EQ(entry->type, *c.type);
        EXPECT_EQ(entry->source, *c.source);
        EXPECT_EQ(entry->options, *c.options);
    }
}

TEST(MountTable, EachKindKeepsModesAndHoldsLinksAsItsDriverDoes) {
    struct Case {
        const char* type;
        const char* options;
        // Tells apart file systems that share the type fuseblk: exfat holds no links, ntfs does.
        const char* signature;
        bool holdsLinks;
        // The error expected for a chmod to that mode; empty means it is accepted.
        std::optional<int> fileMode0640, directoryMode0750, fileMode0644, fileMode0444;
    };
    // Bits covered by the mask are left out before the comparison. With fmask 0133 a file shows
    // 0644: 0640 lacks a read bit and is refused, 0444 drops just the write bit and passes. With
    // 0137 a request for 0644 counts as 0640 and passes.
    const Case cases[] = {
        {"ext4", "rw", "", true, {}, {}, {}, {}},
        {"fuse.fusefat", "rw", "", false, ENOSYS, ENOSYS, ENOSYS, ENOSYS},
        {"fuse.rclone", "rw", "", false, {}, {}, {}, {}},
        {"fuseblk", "rw", "exfat", false, {}, {}, {}, {}},
        {"fuseblk", "rw", "ntfs", true, {}, {}, {}, {}},
        {"fuse", "rw", "", true, {}, {}, {}, {}},
        // Masks 022: new files rwxr-xr-x; a chmod may take away the write bit only.
        {"vfat", "rw,fmask=0022,dmask=0022", "", false, EPERM, EPERM, EPERM, EPERM},
        // Masks 133/027: files rw-r--r--, directories rwxr-x---.
        {"vfat", "rw,fmask=0133,dmask=0027", "", false, EPERM, {}, {}, {}},
        {"exfat", "rw,fmask=0137,dmask=0027", "", false, {}, {}, {}, {}},
        {"vfat", "rw,fmask=0022,dmask=0022,quiet", "", false, {}, {}, {}, {}},
        {"msdos", "rw", "", false, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.options + " " + c.signature);
        const FsKind kind = kindOf({c.type, "/dev/x", c.options}, c.signature);
        EXPECT_EQ(kind.holdsLinks, c.holdsLinks);
        EXPECT_EQ(modeRefusal(kind.modes, 0640, false), c.fileMode0640);
        EXPECT_EQ(modeRefusal(kind.modes, 0750, true), c.directoryMode0750);
        EXPECT_EQ(modeRefusal(kind.modes, 0644, false), c.fileMode0644);
        EXPECT_EQ(modeRefusal(kind.modes, 0444, false), c.fileMode0444);
    }
}

// The type statfs gives spares the table only where the table would not change the kind.
TEST(MountTable, TheKindFromTheTypeIsTheKindFromTheTable) {
    const testing::TempDir tmp;
    const testing::TmpfsMount tmpfs;
    std::vector<std::unique_ptr<testing::FuseMount>> fuse;
    // The order matters: index 0 is FAT and 1 is exFAT in the labels and in the skip below, even
    // if one did not mount.
    for (const testing::FuseFs fs : {testing::FuseFs::kFat, testing::FuseFs::kExfat}) {
        fuse.push_back(std::make_unique<testing::FuseMount>(fs));
    }
    std::vector<std::pair<std::string, std::string>> mounts = {
        {"the temporary folder's", tmp.path()}};
    if (tmpfs.ok()) mounts.emplace_back("tmpfs", tmpfs.path());
    for (size_t i = 0; i < fuse.size(); ++i) {
        if (fuse[i]->ok())
            mounts.emplace_back(i == 0 ? "FAT through FUSE" : "exFAT through FUSE",
                                fuse[i]->path());
    }
    for (const auto& [what, path] : mounts) {
        SCOPED_TRACE(what);
        const auto st = statPath(path);
        ASSERT_TRUE(st);
        const FsKind tabled = fsKindOf(st->st_dev);
        // The second argument is the type that may make the table unnecessary; the call above has
        // to go without it.
        const FsKind typed = fsKindOf(st->st_dev, fileSystemTypeOf(path));
        EXPECT_EQ(typed.holdsLinks, tabled.holdsLinks);
        for (const mode_t mode : {0640, 0755}) {
            EXPECT_EQ(modeRefusal(typed.modes, mode, false),
                      modeRefusal(tabled.modes, mode, false));
            EXPECT_EQ(modeRefusal(typed.modes, mode, true), modeRefusal(tabled.modes, mode, true));
        }
    }
    // Comes last, so the mounts that exist have been compared before the test is reported as
    // skipped.
    if (!fuse[0]->ok()) GTEST_SKIP() << "no FUSE mount to tell apart: " << fuse[0]->reason();
}

}  // namespace
}  // namespace shelver::placement
