// The walk's files, however the download is spelt: each path is its folder's path joined with
// its name, as the passes move and read it.
#include "sorting/download_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/path.h"
#include "fixtures/aliases.h"

namespace shelver::sorting {
namespace {

std::vector<std::string> walkedPaths(const std::string& download) {
    const auto opened = DirectoryHandle::open(download);
    EXPECT_TRUE(opened) << opened.error().message;
    if (!opened) return {};
    // The top listing lives only as long as the walk needs it, as the scan keeps it.
    const auto listed = opened->list(download);
    EXPECT_TRUE(listed);
    if (!listed) return {};
    const PackedListing top(*listed);
    const auto walk = walkDownload(download, top, *opened);
    EXPECT_TRUE(walk) << walk.error().message;
    if (!walk) return {};
    std::vector<std::string> out;
    for (size_t i = 0; i < walk->files.size(); ++i) {
        const WalkedFile& file = walk->files[i];
        EXPECT_EQ(walk->path(i),
                  pathJoin({walk->folders[file.folder].path, std::string(file.name())}));
        out.push_back(walk->path(i));
    }
    return out;
}

TEST(DownloadWalk, EachFileIsItsFoldersPathJoinedWithItsName) {
    const TempDir tmp;
    const std::string dl = tmp / "dl";
    // A long name in each folder, beside short ones, and a subfolder listed before a file.
    const std::string longName(100, 'l');
    const std::vector<std::string> made = {"a.mp3",      "CD1/b.mp3",     "CD1/Deeper/" + longName,
                                           ".hid/c.mp3", "z/" + longName, "zz"};
    for (const std::string& rel : made) {
        writeFile(dl + "/" + rel, "x");
    }
    makeDirs(tmp / "x");
    const auto expected = [&](const std::string& base) {
        return std::vector<std::string>{
            pathJoin({base, "a.mp3"}),         pathJoin({base, "zz"}),
            pathJoin({base, "CD1/b.mp3"}),     pathJoin({base, "CD1/Deeper/" + longName}),
            pathJoin({base, "z/" + longName}),
        };
    };
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    struct Case {
        std::string download;  // as given
        std::string base;      // what the files' paths begin with
    };
    const Case cases[] = {
        {dl, dl},        {tmp.path() + "//dl/", dl}, {tmp.path() + "/./x/../dl", dl}, {"dl", "dl"},
        {"./dl/", "dl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.download);
        EXPECT_EQ(walkedPaths(c.download), expected(c.base));
    }
    ASSERT_EQ(::chdir(dl.c_str()), 0);
    EXPECT_EQ(walkedPaths("."),
              (std::vector<std::string>{"a.mp3", "zz", "CD1/b.mp3", "CD1/Deeper/" + longName,
                                        "z/" + longName}));
    EXPECT_EQ(::chdir(cwd), 0);
    ::free(cwd);
}

}  // namespace
}  // namespace shelver::sorting
