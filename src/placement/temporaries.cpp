#include "placement/temporaries.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <set>

#include "base/hex.h"
#include "base/path.h"

namespace shelver::placement {

namespace {

constexpr std::string_view kTemporaryPrefix = ".tune-shelver-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr size_t kRandomBytes = 8;
// Names are random; this many taken in a row means something else is wrong.
constexpr int kAttempts = 100;

Result<std::string> randomNameBeside(const std::string& destination, std::string_view op) {
    std::string path(directoryPart(destination));
    unsigned char random[kRandomBytes];
    TRY(fillRandom(random, op, destination));
    path += kTemporaryPrefix;
    for (unsigned char b : random) appendHex(path, b, 2, HexCase::kLower);
    path += kTemporarySuffix;
    return path;
}

// A call on the temporary that failed, told as the creation's failure at the destination:
// system errors read "OP PATH: reason", and only the reason is kept.
Error asCreationError(const Error& error, std::string_view op, const std::string& temporary,
                      const std::string& destination) {
    const size_t at = error.message.find(temporary);
    const std::string reason = at == std::string::npos
                                   ? ": " + error.message
                                   : error.message.substr(at + temporary.size());
    return Error{std::string(op) + " " + destination + reason};
}

// A sweeping run removes a temporary whose lock it can take; between the creation and the
// lock it may just have done so, and then the name is tried afresh. A lock that cannot be
// taken at all is the creation's failure.
Result<bool> lockedInPlace(const UniqueFd& fd, const std::string& path,
                           const std::string& destination, std::string_view op) {
    if (auto locked = lockExclusive(fd, path); !locked) {
        return std::unexpected(asCreationError(locked.error(), op, path, destination));
    }
    return stillNames(fd, path);
}

// Whether the creation of a temporary made it; false where its name was taken already.
Result<bool> madeFresh(const CreateAttempt& made, std::string_view op, const std::string& temporary,
                       const std::string& destination) {
    switch (made.outcome) {
        case Creation::kDone:
            return true;
        case Creation::kExists:
            return false;
        case Creation::kFailed:
            break;
    }
    return std::unexpected(asCreationError(made.error, op, temporary, destination));
}

// Tries random names beside `destination` until `make` creates an entry under one that is
// still in place once locked: `make` gives the new entry, or nothing when the name is
// taken or swept away meanwhile. `op` names the creation in its errors.
Result<Temporary> createBeside(
    const std::string& destination, std::string_view op,
    const std::function<Result<std::optional<Temporary>>(std::string path)>& make) {
    if (destination.find('\0') != std::string::npos) {
        return failSystem(op, destination, EINVAL);
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = TRY(randomNameBeside(destination, op));
        std::optional<Temporary> temp = TRY(make(std::move(path)));
        if (!temp) continue;
        if (TRY(lockedInPlace(temp->fd(), temp->path(), destination, op))) {
            return std::move(*temp);
        }
        // Swept away meanwhile: the name is no longer ours to remove.
        (void)temp->release();
    }
    return failSystem(op, destination, EEXIST);
}

}  // namespace

Temporary::~Temporary() {
    if (path_.empty()) return;
    // A file is closed before it is removed: rclone writes a file back when it is closed,
    // after the removal. A sweeping run that takes the lock in between removes it too.
    if (kind_ == EntryKind::kFile) {
        fd_.reset();
        (void)removeFile(path_);
        return;
    }
    // A directory is removed under the lock, which goes with the descriptor just after.
    (void)removeTree(path_);
    fd_.reset();
}

UniqueFd Temporary::release() {
    path_.clear();
    return std::move(fd_);
}

bool isTemporaryName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + 2 * kRandomBytes + kTemporarySuffix.size()) {
        return false;
    }
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
    const std::string_view hex = name.substr(kTemporaryPrefix.size(), 2 * kRandomBytes);
    return std::all_of(hex.begin(), hex.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::string> temporaryNameBeside(const std::string& path) {
    return randomNameBeside(path, "rename");
}

Result<Temporary> createTemporaryBeside(const std::string& destination, mode_t mode) {
    return createBeside(destination, "open",
                        [&](std::string path) -> Result<std::optional<Temporary>> {
                            CreateAttempt made = createExclusive(path, mode);
                            if (!TRY(madeFresh(made, "open", path, destination))) {
                                return std::nullopt;
                            }
                            // Ours and never written from here on: removed on any failure, so no
                            // later run has to sweep it.
                            return Temporary(std::move(made.fd), std::move(path), EntryKind::kFile);
                        });
}

Result<Temporary> createTemporaryDirectoryBeside(const std::string& destination) {
    return createBeside(
        destination, "mkdir", [&](std::string path) -> Result<std::optional<Temporary>> {
            const CreateAttempt made = makeDirectory(path, 0700);
            if (!TRY(madeFresh(made, "mkdir", path, destination))) return std::nullopt;
            auto opened = openDirectoryNoFollow(path);
            if (!opened) {
                // Swept away before it could be opened: another name.
                if (opened.error().message == systemError("open", path, ENOENT).message) {
                    return std::nullopt;
                }
                const Error failed = asCreationError(opened.error(), "open", path, destination);
                (void)removeEmptyDirectory(path);
                return std::unexpected(failed);
            }
            return Temporary(std::move(opened).value(), std::move(path), EntryKind::kDirectory);
        });
}

void sweepStaleTemporaries(const std::string& directory) {
    // Only this process writes temporaries of its own, and it removes them itself.
    static std::set<std::string> swept;
    if (!swept.insert(directory).second) return;
    const auto entries = listDirectory(directory.empty() ? "." : directory);
    if (!entries) return;
    for (const DirEntry& entry : *entries) {
        if (!isTemporaryName(entry.name)) continue;
        const std::string path = directory + entry.name;
        const auto fd = entry.isDirectory ? openDirectoryNoFollow(path) : openNoFollow(path);
        // The lock is held until the temporary is gone, so that its writer, should it be
        // only just starting, sees its name taken away and picks another.
        if (!fd || !tryLockExclusive(*fd) || !stillNames(*fd, path)) continue;
        (void)(entry.isDirectory ? removeTree(path) : removeFile(path));
    }
}

}  // namespace shelver::placement
