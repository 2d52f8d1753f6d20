#include "placement/move.h"

#include <sys/stat.h>

#include "base/log.h"
#include "base/sys.h"
#include "placement/clean.h"

namespace shelver::placement {

namespace {

std::unexpected<Error> alreadyExists(const std::string& to) {
    return fail("file already exists: " + to);
}

bool isDanglingLink(const std::string& path) {
    const auto link = lstatPath(path);
    return link && S_ISLNK(link->st_mode) && !statPath(path);
}

// The cleaning strips marks after the path join has resolved "." and "..", so an entry
// named, say, U+0301 followed by ".." arrives at a destination whose last element is "..".
// Such a destination (and one ending in ".", or in "/" when the name was marks alone) names
// a directory that exists, or is about to be created above the entry, never an entry of its
// own.
bool namesNoEntry(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string_view own = slash == std::string::npos
                                     ? std::string_view(path)
                                     : std::string_view(path).substr(slash + 1);
    return own.empty() || own == "." || own == "..";
}

std::string parentText(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

Status ensureDirectoryPath(const std::string& to) {
    const std::string parent = parentText(to);
    // No '/' at all: the parent is the working directory, which exists.
    if (parent.empty()) return {};
    return makeDirectories(parent, 0777);
}

Status move(const std::string& from, const std::string& rawTo, const CreationModes& /*modes*/) {
    const std::string to = cleanPath(rawTo);
    // Refused as existing before any parent is made, whether or not the directory it names
    // has been created yet.
    if (statPath(to) || namesNoEntry(to)) return alreadyExists(to);
    TRY(ensureDirectoryPath(to));
    logProgress("moving \"" + from + "\" => \"" + to + "\"");

    // The no-replace rename keeps the promise even when two runs race for one name.
    const RenameAttempt attempt = renameNoReplace(from, to);
    switch (attempt.outcome) {
        case NoReplaceOutcome::kDone:
            return {};
        case NoReplaceOutcome::kDestinationExists:
            // A dangling symbolic link does not count as existing: replace it.
            if (isDanglingLink(to)) {
                if (renamePath(from, to)) return {};
                return moveFile(from, to);
            }
            return alreadyExists(to);
        case NoReplaceOutcome::kUnsupported:
            // Some network file systems lack the no-replace rename; the existence
            // test above is all the guard they allow.
            if (renamePath(from, to)) return {};
            return moveFile(from, to);
        case NoReplaceOutcome::kFailed:
            return moveFile(from, to);
    }
    return moveFile(from, to);
}

Status moveFile(const std::string& source, const std::string& destination) {
    UniqueFd in = TRY(openForReading(source));
    const struct stat st = TRY(statOpenFile(in, source));
    const mode_t permissions = st.st_mode & 0777;

    // The copy is written under a hidden temporary name and renamed into place
    // only once complete and on disk, so a crash never leaves a truncated file
    // under the real name.
    TemporaryFile temp = TRY(createTemporaryBeside(destination, permissions));
    const auto discard = [&](Error error) -> Status {
        temp.fd.reset();
        (void)removeFile(temp.path);
        return std::unexpected(std::move(error));
    };

    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A FIFO, socket or device has no bytes at rest to carry over.
        return discard(systemError("read", source, EINVAL));
    }
    if (auto copied = copyAllBytes(in, source, temp.fd, destination); !copied) {
        return discard(std::move(copied).error());
    }
    if (auto synced = syncFile(temp.fd, destination); !synced) {
        return discard(std::move(synced).error());
    }
    if (auto closed = closeFile(temp.fd, destination); !closed) {
        return discard(std::move(closed).error());
    }

    const RenameAttempt placed = renameNoReplace(temp.path, destination);
    switch (placed.outcome) {
        case NoReplaceOutcome::kDone:
            break;
        case NoReplaceOutcome::kDestinationExists:
            return discard(Error{"file already exists: " + destination});
        case NoReplaceOutcome::kUnsupported:
            if (statPath(destination)) return discard(Error{"file already exists: " + destination});
            if (auto renamed = renamePath(temp.path, destination); !renamed) {
                return discard(placed.error);
            }
            break;
        case NoReplaceOutcome::kFailed:
            return discard(placed.error);
    }
    syncDirectory(parentText(destination));

    TRY(closeFile(in, source));
    TRY(removeFile(source));
    return {};
}

}  // namespace shelver::placement
