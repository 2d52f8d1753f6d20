// The names inside a directory that crosses to another file system: cleaned as every
// destination name is, and checked against what the destination file system takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "placement/fs_traits.h"

namespace shelver::placement {

// One entry's name as the copy gives it: cleaned by cleanName, so that a tree handed to a
// Windows-compatible file system keeps every entry (`a:b.txt` becomes `a_b.txt`). A name
// that cleans to nothing, "." or ".." (marks alone) becomes "_".
std::string cleanEntryName(std::string_view name);
// A path below a tree's root with each component cleaned as cleanEntryName does.
std::string cleanRelative(std::string_view rel);

// An entry of a copied tree whose name the cleaning changed: where it was, where it goes.
struct RenamedEntry {
    std::string from;
    std::string to;
};

// Goes through the tree at `walk` (named `shown` in errors and in what it returns) as the
// copy to `to` would make it on a file system with `traits`, and fails as that copy would:
// "open PATH: file name too long" ("mkdir" for a directory) where a cleaned name or its
// whole path is longer than the file system takes, and "file already exists: PATH" where
// two entries of one directory clean (or, where the file system folds case, fold) to one
// name. Returns each entry whose name changed, directory by directory in name order.
Result<std::vector<RenamedEntry>> checkTreeNames(const std::string& walk, const std::string& shown,
                                                 const std::string& to, const FsTraits& traits);

}  // namespace shelver::placement
