// The walk of a download for the album scan: its folders, and its files in reading order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/directory_handle.h"
#include "base/error.h"
#include "base/sys.h"

namespace shelver::sorting {

// Folders deeper than this below the download are not looked into: each moves whole.
inline constexpr size_t kMaxFolderDepth = 16;
// More entries than this in the subfolders of one download end the plan: the walk keeps
// every listing of them.
inline constexpr size_t kMaxWalkedEntries = size_t{1} << 20;

inline constexpr size_t kNoFolder = static_cast<size_t>(-1);

struct WalkedFolder {
    std::string path;  // the download's own spelling joined with the names below it
    size_t parent;     // index in DownloadWalk::folders; kNoFolder for the download
};

struct WalkedFile {
    size_t folder;  // index in DownloadWalk::folders
    std::string path;
};

struct DownloadWalk {
    // The download first, then each visible subfolder depth-first, in name order; never a
    // symbolic link, never a hidden folder or anything below one.
    std::vector<WalkedFolder> folders;
    // Every entry of those folders that is no directory: each folder's in name order, the
    // folders in the order above.
    std::vector<WalkedFile> files;
    // The listing of each folder by its index in `folders`, as the walk read it; empty for
    // the download, whose listing the caller has.
    std::vector<std::vector<DirEntry>> listings;
};

// Walks the download from its listing `top`, reading the listings below it through the
// open download `opened`: each subfolder is opened relative to its parent without following
// a link, so a subfolder swapped for a link is never walked into.
Result<DownloadWalk> walkDownload(const std::string& download, const std::vector<DirEntry>& top,
                                  const DirectoryHandle& opened);

}  // namespace shelver::sorting
