// What each destination file system allows, learnt once per file system (device) without
// creating anything in it: whether it folds case, how long a name and a path may be.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/fs_query.h"
#include "placement/fs_kind.h"

namespace shelver::placement {

// `name` under Unicode simple case folding (CaseFolding.txt, statuses C and S), character by
// character; a byte that begins no well-formed character stays as it is. exFAT, FAT, NTFS
// and SMB compare names through one-to-one tables of this kind, so names that fold alike
// are one name there.
std::string foldCase(std::string_view name);

struct FsTraits {
    bool foldsCase = false;
    NameLimits limits{SIZE_MAX, SIZE_MAX};
    FsKind kind;  // whether it keeps modes and holds links
};

// Learns the traits of the file system that holds an existing directory, once per device.
// Case folding is seen by looking an existing entry up under another spelling (one ASCII
// letter's case flipped): the directory itself or one above it on the same file system, else
// one of its entries. Where no name has a letter, the kernel's FAT and exFAT drivers are
// known to fold it; any other file system is taken as keeping case.
class FsTraitsCache {
  public:
    const FsTraits& of(const std::string& directory, dev_t device);

  private:
    std::unordered_map<dev_t, FsTraits> known_;
};

// True when `error` is the failure to create a symbolic link at `path` on a file system
// that holds none (exFAT, FAT: "symlink PATH: function not implemented" and its kin).
bool refusesLinks(const Error& error, const std::string& path);

}  // namespace shelver::placement
