// Case folding of names, the names a tree copy gives, and what a file system tells of itself.
#include "placement/fs_traits.h"

#include <gtest/gtest.h>

#include "base/sys.h"
#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/mount.h"
#include "placement/tree_names.h"

namespace shelver::placement {
namespace {

TEST(FoldCase, FoldsEachCharacterOneToOneAndKeepsBadBytes) {
    struct Case {
        std::string in, out;
    };
    // Bytes that are not valid UTF-8 pass through while the letters between them are still folded.
    // That literal is split because a hexadecimal escape would otherwise take in the A and B after
    // it.
    const Case cases[] = {
        {"01 Intro.MP3", "01 intro.mp3"},
        {"ÄÖÜ Ça", "äöü ça"},              // Latin-1
        {"ΣΟΦΊΑ σοφίας", "σοφία σοφίασ"},  // final sigma folds with sigma
        {"Straße", "straße"},              // simple folding: ß stays one character
        {"ДЖЕМ", "джем"},
        {"\xff"
         "AB\xc3",
         "\xff"
         "ab\xc3"},
        {"ガンダム 123", "ガンダム 123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(foldCase(c.in), c.out);
    }
}

TEST(TreeNames, EachEntryIsCleanedAsADestinationName) {
    struct Case {
        std::string in, out;
    };
    // A reserved name gets its underscore before the extension. In "notes. " the last character
    // alone is replaced, since the dot then no longer ends the name. A name of which nothing would
    // remain becomes "_".
    const Case cases[] = {
        {"a:b.txt", "a_b.txt"},     {"CON.jpg", "CON_.jpg"}, {"notes. ", "notes._"},
        {"Björk.txt", "Bjork.txt"}, {"\xcc\x81", "_"},       {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanEntryName(c.in), c.out);
    }
    // Cleans the path piece by piece, so the slashes between the names stay.
    EXPECT_EQ(cleanRelative("Scans?/CD:1/a|b.png"), "Scans_/CD_1/a_b.png");
}

TEST(TreeNames, TheCheckListsWhatChangesAndFailsAsTheCopyWould) {
    const TempDir tmp;
    writeFile(tmp / "t/a:b.txt", "1");
    writeFile(tmp / "t/Notes.txt", "2");
    writeFile(tmp / "t/Sub?/x.txt", "3");
    const FsTraits keeps;
    // The tree is read at the first path but reported under the second, and the third is where it
    // would go.
    const auto renamed = checkTreeNames(tmp / "t", "dl/t", "/lib/t", keeps);
    ASSERT_TRUE(renamed) << renamed.error().message;
    std::vector<std::pair<std::string, std::string>> got;
    for (const RenamedEntry& e : *renamed) got.emplace_back(e.from, e.to);
    // Sub?/x.txt is not listed: its directory is renamed, its own name is not.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"dl/t/Sub?", "/lib/t/Sub_"}, {"dl/t/a:b.txt", "/lib/t/a_b.txt"}}));

    struct Case {
        const char* what;
        std::string extra;  // one more file below t
        FsTraits traits;
        std::string error;
    };
    // The traits are case folding, then the longest name and path. "/lib/t/Notes.txt" has 16
    // characters, which with the terminating zero no longer fit into 16; "/lib/t/deep.txt" with 15
    // just does. In the first two cases two source names end up as one destination name.
    const Case cases[] = {
        {"cleaned alike", "a_b.txt", keeps, "file already exists: /lib/t/a_b.txt"},
        {"folded alike", "notes.txt", FsTraits{true, {255, 4096}, {}},
         "file already exists: /lib/t/notes.txt"},
        {"a name too long", "Sub?/" + std::string(40, 'n'), FsTraits{false, {32, 4096}, {}},
         "open /lib/t/Sub_/" + std::string(40, 'n') + ": file name too long"},
        {"a path too long", "deep.txt", FsTraits{false, {255, 16}, {}},
         "open /lib/t/Notes.txt: file name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Added for this case and removed at its end, so the next one starts from the same three
        // files.
        writeFile(tmp / ("t/" + c.extra), "x");
        const auto checked = checkTreeNames(tmp / "t", "dl/t", "/lib/t", c.traits);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, c.error);
        ::unlink((tmp / ("t/" + c.extra)).c_str());
    }
}

TEST(FsTraits, ALookUpInAnotherCaseTellsWhetherTheFileSystemFoldsIt) {
    const TempDir tmp;
    testing::makeDirs(tmp / "Library");
    FsTraitsCache cache;
    const auto st = lstatPath(tmp / "Library");
    ASSERT_TRUE(st);
    // Upper and lower case are distinct in the temporary folder, so a look-up under the other
    // spelling finds nothing.
    EXPECT_FALSE(cache.of(tmp / "Library", st->st_dev).foldsCase);
    EXPECT_EQ(cache.of(tmp / "Library", st->st_dev).limits.nameMax, 255u);

    testing::FuseMount exfat(testing::FuseFs::kExfat);
    // The checks above need no mount and have run by now.
    if (!exfat.ok()) GTEST_SKIP() << exfat.reason();
    const auto root = lstatPath(exfat.path());
    ASSERT_TRUE(root);
    // Its root has no name on it, and no entry yet: nothing tells.
    EXPECT_FALSE(FsTraitsCache().of(exfat.path(), root->st_dev).foldsCase);
    // An entry of the root tells, and so does a directory's own name.
    testing::makeDirs(exfat.path() + "/Music/Albums");
    // A new cache for each question, so the answer cannot be one remembered from before the
    // directories were made.
    EXPECT_TRUE(FsTraitsCache().of(exfat.path(), root->st_dev).foldsCase);
    EXPECT_TRUE(FsTraitsCache().of(exfat.path() + "/Music/Albums", root->st_dev).foldsCase);
}

// Through FUSE only the look-up tells: lowntfs-3g keeps case unless told to ignore it, and
// then numbers one entry alike under either spelling.
TEST(FsTraits, NtfsFoldsCaseOnlyWithIgnoreCase) {
    // The same driver mounted with and without the option, so the expected answer differs by that
    // option and not by the type.
    const struct {
        testing::FuseFs fs;
        bool folds;
    } cases[] = {
        {testing::FuseFs::kLowntfs3g, false},
        {testing::FuseFs::kLowntfs3gIgnoreCase, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::fuseFsName(c.fs));
        testing::FuseMount ntfs(c.fs);
        if (!ntfs.ok()) GTEST_SKIP() << ntfs.reason();
        testing::makeDirs(ntfs.path() + "/Music/Albums");
        const auto root = lstatPath(ntfs.path());
        ASSERT_TRUE(root);
        // Asked twice, from a directory with a name of its own and then from the root, which has
        // to go by its entry Music.
        EXPECT_EQ(FsTraitsCache().of(ntfs.path() + "/Music/Albums", root->st_dev).foldsCase,
                  c.folds);
        EXPECT_EQ(FsTraitsCache().of(ntfs.path(), root->st_dev).foldsCase, c.folds);
    }
}

}  // namespace
}  // namespace shelver::placement
