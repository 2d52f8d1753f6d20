// What a guarded move refuses, told from what is known of it: the one home of each refusal.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "base/path.h"

namespace shelver::placement {

// An entry's own type, as far as moving it goes.
enum class EntryType { kFile, kDirectory, kLink, kOther };
EntryType entryTypeOf(mode_t mode);

// The refusal of a destination that is taken: "file already exists: PATH".
Error alreadyExistsError(const std::string& path);

// Refused before any parent is made: a (cleaned) destination that exists, or that names no
// entry of its own (it ends in "/", "." or "..", which name a directory).
Status checkDestination(const std::string& to, bool exists);

// "mkdir PARENT: invalid argument" for a parent with a NUL byte.
Status checkParentName(const std::string& parent);
// "mkdir PREFIX: not a directory": a directory above the destination is something else.
Error notADirectoryError(const std::string& prefix);

// What the creation of the destination's parents refuses: each directory it passes, top down,
// that exists must be a directory. `typeAt(path)` tells what is at a path, following links,
// or none when nothing is; a parent that is a directory already costs that one question.
template <typename TypeAt>
Status checkParents(const std::string& to, TypeAt&& typeAt) {
    const std::string parent(directoryPart(to));
    if (parent.empty()) return {};  // the working directory
    TRY(checkParentName(parent));
    if (typeAt(parent) == EntryType::kDirectory) return {};
    size_t pos = 0;
    while (pos < parent.size()) {
        while (pos < parent.size() && parent[pos] == '/') ++pos;
        if (pos >= parent.size()) break;
        const size_t end = parent.find('/', pos);
        const std::string prefix = parent.substr(0, end);
        pos = end;
        const std::optional<EntryType> type = typeAt(prefix);
        if (type && *type != EntryType::kDirectory)
            return std::unexpected(notADirectoryError(prefix));
    }
    return {};
}

// What a rename of the entry does, or would.
enum class RenameFate {
    kWorks,
    kCrossesDevices,
    kFails,  // into the source itself, onto a refused name, or any other failure
};

// How the move carries its entry over.
enum class Carry {
    kRename,       // the rename did it
    kRenameError,  // nothing else can: the rename's own error stands
    kLink,         // a link made anew on the other file system, never its target copied
    kTree,         // a directory copied whole to the other file system
    kFileCopy,     // the bytes of a regular file copied under a temporary, then placed
};

// How an entry of type `source` is carried to `to` when its rename goes as `rename` says,
// or the refusal known before anything is opened: a name with a NUL byte, which the copy
// cannot create either ("open TO: invalid argument").
Result<Carry> carryOf(const std::string& to, EntryType source, RenameFate rename);

// The file copy's refusal of what it opened at `from`: "read FROM: is a directory", or
// "read FROM: invalid argument" for a FIFO, socket or device, which has no bytes at rest.
Status checkFileCopyable(const std::string& from, EntryType opened);

// The failure of a move whose source is gone: what the copy's open says.
Error missingSourceError(const std::string& from);

}  // namespace shelver::placement
