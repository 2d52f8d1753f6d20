// What a file system tells of itself without anything being created in it: its name limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace shelver {

// The longest name (NAME_MAX) and path (PATH_MAX, its terminating NUL included) the file
// system holding `directory` takes, as pathconf reports them; SIZE_MAX where it sets none.
struct NameLimits {
    size_t nameMax;
    size_t pathMax;
};
Result<NameLimits> nameLimitsOf(const std::string& directory);

// The file system type statfs reports (f_type, a magic number of linux/magic.h); none when
// it cannot be asked.
std::optional<uint64_t> fileSystemTypeOf(const std::string& path);

// What statfs reports for every FUSE file system (rclone, the exFAT, FAT and NTFS drivers).
inline constexpr uint64_t kFuseFileSystemType = 0x65735546;
inline bool onFuse(const std::string& path) {
    return fileSystemTypeOf(path) == kFuseFileSystemType;
}

}  // namespace shelver
