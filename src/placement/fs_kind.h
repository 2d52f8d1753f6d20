// Which kind of file system holds a device, told by the kernel's mount table (and, for a
// block device mounted through FUSE, by the signature the device carries), never by creating
// anything on it: whether it keeps permission bits and holds symbolic links.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shelver::placement {

// One mount as /proc/self/mountinfo gives it: the file system type (with FUSE's subtype,
// "fuse.fusefat"), the source (the device or image) and the file system's own options.
struct MountEntry {
    std::string type;
    std::string source;
    std::string options;
};

// The entry of `line` (one line of mountinfo) when it is the mount of `device`.
std::optional<MountEntry> parseMountInfoLine(std::string_view line, dev_t device);

// What a chmod asked of the file system does.
struct ModeKeeping {
    // 0: every mode is kept (or taken silently); else the error every chmod gets.
    int refusal = 0;
    // The kernel's FAT and exFAT drivers: only the permissions their masks give are taken,
    // as they are or (a file) without write permission; any other gives EPERM.
    std::optional<mode_t> fileMask, directoryMask;
};

// The error a chmod of a new file (or directory) to `mode` gets; none when it is taken.
std::optional<int> modeRefusal(const ModeKeeping& keeping, mode_t mode, bool directory);

struct FsKind {
    ModeKeeping modes;
    bool holdsLinks = true;
};

// The kind of the mount in `entry`; `signature` names the file system found on the device
// ("exfat", "ntfs", "vfat"), where one could be read, for a FUSE mount of a block device
// whose type does not say its driver.
FsKind kindOf(const MountEntry& entry, std::string_view signature);

// The kind of the file system on `device`, from the mount table; a file system it cannot
// tell is taken as keeping modes and holding links, so the move finds out what it lacks.
// `type` is the f_type statfs reports for it, where known: the table is read only for FAT,
// exFAT and FUSE, the types whose kind it can change.
FsKind fsKindOf(dev_t device, std::optional<uint64_t> type = std::nullopt);

}  // namespace shelver::placement
