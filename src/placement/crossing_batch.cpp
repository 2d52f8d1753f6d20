#include "placement/crossing_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/fs_query.h"
#include "base/path.h"
#include "base/sys.h"
#include "base/sys_lenient.h"
#include "placement/clean.h"
#include "placement/placement_check.h"
#include "placement/placer.h"
#include "placement/placing.h"
#include "placement/without_noreplace.h"

namespace shelver::placement {

bool CrossingBatch::wouldOverflow(off_t bytes) const {
    return !pending_.empty() && (pending_.size() >= kMaxFiles || bytes_ + bytes > kMaxBytes);
}

Status CrossingBatch::add(UniqueFd in, const struct stat& st, const EntryAt& source,
                          const std::string& destination, const CreationModes& modes) {
    const CleanupSection section;
    sweepStaleTemporaries(std::string(directoryPart(destination)));
    // The copy is written under a hidden temporary name and renamed into place only once
    // complete and on disk, so a crash never leaves a truncated file under the real name.
    Temporary temp = TRY(createTemporaryBeside(destination, st.st_mode & 0777));
    TRY(copyAllBytes(in, source.shown, temp.fd(), destination));
    if (modes.file) TRY(setModeOpenFile(temp.fd(), destination, *modes.file));
    TRY(copyTimesOpenFileIfSupported(temp.fd(), destination, st));
    startWriteback(temp.fd());
    if (!section_) section_.emplace();
    pending_.push_back({std::move(temp), source, destination, std::move(in), st});
    bytes_ += st.st_size;
    return {};
}

Status CrossingBatch::settle(const CreationModes& modes, size_t& placed) {
    placed = 0;
    if (pending_.empty()) return {};
    if (auto stopped = stopRequested(); !stopped) {
        discard();
        return stopped;
    }
    // Every copy on disk before any has its real name; a failed sync ends the batch there.
    size_t synced = 0;
    Status failure;
    for (; synced < pending_.size(); ++synced) {
        Pending& p = pending_[synced];
        if (auto done = syncFile(p.temp.fd(), p.destination); !done) {
            failure = std::move(done);
            break;
        }
    }
    size_t named = 0;
    std::vector<UniqueFd> held;  // the locks last until each temporary has its real name
    held.reserve(synced);
    for (; named < synced; ++named) {
        Pending& p = pending_[named];
        if (auto done =
                placeTemporaryFile(p.temp, p.in, p.st, p.source.shown, p.destination, modes);
            !done) {
            failure = std::move(done);
            break;
        }
        held.push_back(p.temp.release());
    }
    // The names on disk before any source goes: each directory synced once.
    std::vector<std::string> directories;
    for (size_t i = 0; i < named; ++i) {
        std::string directory(directoryPart(pending_[i].destination));
        if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
            syncDirectory(directory);
            directories.push_back(std::move(directory));
        }
    }
    for (size_t i = 0; i < named; ++i) {
        const Pending& p = pending_[i];
        if (auto closed = closeFile(held[i], p.destination); !closed) {
            failure = std::move(closed);
            break;
        }
        // Relative to the directory the source is an entry of, as its rename would have been.
        if (auto removed = removeFileEntry(p.source); !removed) {
            failure = std::move(removed);
            break;
        }
        ++placed;
    }
    discard();
    return failure;
}

void CrossingBatch::discard() {
    pending_.clear();
    bytes_ = 0;
    // Last: a stop signal that came meanwhile ends the run here, with nothing left half done.
    section_.reset();
}

// The Placer's side: which moves join the batch, and the count of moves made.

Status Placer::move(const std::string& from, const std::string& to, Destination known) {
    return move(plainPath(from), to, known);
}

Status Placer::move(const EntryAt& from, const std::string& rawTo, Destination known) {
    if (!batch_.empty()) {
        // Only a copy that joins the batch may go ahead of the copies waiting in it; anything
        // else is done in order, after them.
        const std::string to = cleanPath(rawTo);
        const auto own = lstatEntry(from);
        if (!knownToCross(from, to) || !own || !S_ISREG(own->st_mode)) {
            TRY(finishBatch());
            batching_ = true;
        }
    }
    const size_t joinedBefore = joined_;
    const Status done = moveNow(from, rawTo, known);
    if (!done) {
        // The earlier moves waiting in the batch come first, and so does their failure.
        if (batching_) {
            TRY(finishBatch());
            batching_ = true;
        }
        return done;
    }
    if (joined_ == joinedBefore) ++made_;
    return done;
}

void Placer::startBatch() {
    batching_ = true;
}

Status Placer::finishBatch() {
    batching_ = false;
    size_t placed = 0;
    const Status settled = batch_.settle(modes_, placed);
    made_ += placed;
    return settled;
}

std::optional<Status> Placer::joinBatch(const EntryAt& from, const std::string& to,
                                        const RenameAttempt& attempt) {
    if (!batching_ || attempt.outcome != NoReplaceOutcome::kCrossDevice) return std::nullopt;
    std::string directory(directoryPart(to));
    // A FUSE file system has no no-replace rename (rclone, the exFAT, FAT and NTFS
    // drivers), and some lose track of names when several files are being written into one
    // directory at once: there each file is copied and placed on its own.
    constexpr uint64_t kFuseType = 0x65735546;
    if (fileSystemTypeOf(directory.empty() ? "." : directory) == kFuseType) return std::nullopt;
    crossing_.insert({std::string(directoryPart(from.shown)), std::move(directory)});
    // What is not a regular file, or cannot be copied as one here, is moved on its own.
    const auto own = lstatEntry(from);
    if (!own || !S_ISREG(own->st_mode)) return std::nullopt;
    const auto carry = carryOf(to, EntryType::kFile, RenameFate::kCrossesDevices);
    if (!carry || *carry != Carry::kFileCopy) return std::nullopt;

    // As the single file copy does: both directories checked, then the file opened without
    // following a link, checked and copied.
    if (auto writable = checkWritableParent(from, "rename", from.shown); !writable) {
        return writable;
    }
    if (auto writable = checkWritableDirectory(std::string(directoryPart(to)), "rename", to);
        !writable) {
        return writable;
    }
    auto in = openEntryNoFollow(from);
    if (!in) return Status(std::unexpected(std::move(in).error()));
    auto st = statOpenFile(*in, from.shown);
    if (!st) return Status(std::unexpected(std::move(st).error()));
    if (auto copyable = checkFileCopyable(from.shown, entryTypeOf(st->st_mode)); !copyable) {
        return copyable;
    }
    if (batch_.wouldOverflow(st->st_size)) {
        if (auto settled = finishBatch(); !settled) return settled;
        batching_ = true;
    }
    if (auto added = batch_.add(std::move(*in), *st, from, to, modes_); !added) return added;
    ++joined_;
    return Status{};
}

bool Placer::knownToCross(const EntryAt& from, const std::string& to) const {
    return batching_ && crossing_.contains({std::string(directoryPart(from.shown)),
                                            std::string(directoryPart(to))});
}

}  // namespace shelver::placement
