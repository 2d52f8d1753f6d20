// The walk of a download for the album scan: its folders, and its files in reading order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/directory_handle.h"
#include "base/error.h"
#include "base/packed_listing.h"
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
    // What the path of each of its files is before the file's name: the path cleaned, and a '/'.
    std::string prefix;
};

// A file by its folder and a view of its name in that folder's listing: at 100,000 files a
// path of its own for each took some 12 MiB, beside the listing that holds the names already.
class WalkedFile {
  public:
    WalkedFile(uint32_t folder, std::string_view name)
        : folder(folder), nameSize_(static_cast<uint32_t>(name.size())), name_(name.data()) {}
    std::string_view name() const { return {name_, nameSize_}; }

    uint32_t folder;  // index in DownloadWalk::folders

  private:
    uint32_t nameSize_;
    const char* name_;
};

struct DownloadWalk {
    // The download first, then each visible subfolder depth-first, in name order; never a
    // symbolic link, never a hidden folder or anything below one.
    std::vector<WalkedFolder> folders;
    // Every entry of those folders that is no directory: each folder's in name order, the
    // folders in the order above.
    std::vector<WalkedFile> files;
    // The subfolders' listings, which hold the names of their files: folders[f]'s is
    // listings[f - 1] (the download's own is the caller's).
    std::vector<PackedListing> listings;

    // The path of files[file], as joining its folder's path and its name gives it.
    std::string path(size_t file) const {
        const WalkedFile& f = files[file];
        const std::string& prefix = folders[f.folder].prefix;
        std::string out;
        out.reserve(prefix.size() + f.name().size());
        out += prefix;
        out += f.name();
        return out;
    }
};

// Walks the download from its listing `top`, reading the listings below it through the
// open download `opened`: each subfolder is opened relative to its parent without following
// a link, so a subfolder swapped for a link is never walked into. The walk views the names of
// `top`, which must outlive it unchanged.
Result<DownloadWalk> walkDownload(const std::string& download, const PackedListing& top,
                                  const DirectoryHandle& opened);

}  // namespace shelver::sorting
