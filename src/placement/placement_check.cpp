#include "placement/placement_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace shelver::placement {

namespace {

bool hasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// The cleaning strips marks after the path join has resolved "." and "..", so an entry
// named, say, U+0301 followed by ".." arrives at a destination whose last element is "..".
// Such a destination (and one ending in ".", or in "/" when the name was marks alone) names
// a directory that exists, or is about to be created above the entry, never an entry of its
// own.
bool namesNoEntry(const std::string& path) {
    const std::string_view own = ownName(path);
    return own.empty() || own == "." || own == "..";
}

}  // namespace

EntryType entryTypeOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::kFile;
    if (S_ISDIR(mode)) return EntryType::kDirectory;
    if (S_ISLNK(mode)) return EntryType::kLink;
    return EntryType::kOther;
}

Error alreadyExistsError(const std::string& path) {
    return Error{"file already exists: " + path};
}

Status checkDestination(const std::string& to, bool exists) {
    if (exists || namesNoEntry(to)) return std::unexpected(alreadyExistsError(to));
    return {};
}

Status checkParentName(const std::string& parent) {
    if (hasNul(parent)) return failSystem("mkdir", parent, EINVAL);
    return {};
}

Error notADirectoryError(const std::string& prefix) {
    return systemError("mkdir", prefix, ENOTDIR);
}

Result<Carry> carryOf(const std::string& to, EntryType source, RenameFate rename) {
    if (hasNul(to)) return failSystem("open", to, EINVAL);
    switch (rename) {
        case RenameFate::kWorks:
            return Carry::kRename;
        case RenameFate::kCrossesDevices:
            if (source == EntryType::kLink) return Carry::kLink;
            if (source == EntryType::kDirectory) return Carry::kTree;
            return Carry::kFileCopy;
        case RenameFate::kFails:
            // Never by the file copy, which would read what the link points to.
            if (source == EntryType::kLink) return Carry::kRenameError;
            return Carry::kFileCopy;
    }
    std::unreachable();
}

Status checkFileCopyable(const std::string& from, EntryType opened) {
    switch (opened) {
        case EntryType::kFile:
            return {};
        case EntryType::kDirectory:
            return failSystem("read", from, EISDIR);
        case EntryType::kLink:
        case EntryType::kOther:
            return failSystem("read", from, EINVAL);
    }
    std::unreachable();
}

Error missingSourceError(const std::string& from) {
    return systemError("open", from, ENOENT);
}

}  // namespace shelver::placement
