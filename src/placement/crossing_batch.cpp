#include "placement/crossing_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/fs_query.h"
#include "base/path.h"
#include "base/sys.h"
#include "base/sys_lenient.h"
#include "base/termination.h"
#include "placement/clean.h"
#include "placement/placement_check.h"
#include "placement/placer.h"
#include "placement/placing.h"
#include "placement/syncer.h"
#include "placement/without_noreplace.h"

namespace shelver::placement {

// Removes the sources of placed copies in order on a thread of its own, while the next files
// are copied; the first failure ends it, and the removals after it are never tried. Where no
// thread can be started, each is removed at once on the caller's thread.
class Remover {
  public:
    Remover() = default;
    Remover(const Remover&) = delete;
    Remover& operator=(const Remover&) = delete;
    ~Remover() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void add(EntryAt source) {
        if (!tried_) start();
        if (!thread_.joinable()) {
            const std::lock_guard lock(mutex_);
            if (failure_) failure_ = removeFileEntry(source);
            if (failure_) ++removed_;
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            queued_.push_back(std::move(source));
        }
        wake_.notify_all();
    }

    // Waits for every removal handed over: `removed` is how many were made, and the first
    // failure is returned (once).
    Status finish(size_t& removed) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return queued_.empty() && !busy_; });
        removed = std::exchange(removed_, 0);
        return std::exchange(failure_, Status{});
    }

  private:
    void start() {
        tried_ = true;
        const SignalsHeldForNewThreads held;
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            // Removed on the caller's thread instead.
        }
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
            if (stopping_) return;
            if (!failure_) {
                queued_.clear();  // after a failure no other source goes
            } else {
                const EntryAt source = std::move(queued_.front());
                queued_.pop_front();
                busy_ = true;
                lock.unlock();
                Status removed = removeFileEntry(source);
                lock.lock();
                busy_ = false;
                if (removed) {
                    ++removed_;
                } else {
                    failure_ = std::move(removed);
                }
            }
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<EntryAt> queued_;
    size_t removed_ = 0;
    Status failure_;
    bool busy_ = false;
    bool stopping_ = false;
    bool tried_ = false;
    std::thread thread_;
};

CrossingBatch::CrossingBatch()
    : syncer_(std::make_unique<Syncer>()), remover_(std::make_unique<Remover>()) {}

CrossingBatch::~CrossingBatch() {
    size_t removed = 0;
    (void)remover_->finish(removed);
    syncer_->forget();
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
    if (!section_) section_.emplace();
    const int fd = temp.fd().get();
    pending_.push_back({std::move(temp), source, destination, std::move(in), st});
    bytes_ += st.st_size;
    syncer_->add(fd);
    return {};
}

Status CrossingBatch::settle(const CreationModes& modes, size_t& placed) {
    return settleOldest(pending_.size(), modes, placed, true);
}

Status CrossingBatch::makeRoom(off_t bytes, const CreationModes& modes, size_t& placed) {
    placed = 0;
    size_t count = pending_.size() >= kMaxFiles ? pending_.size() + 1 - kMaxFiles : 0;
    off_t left = bytes_;
    for (size_t i = 0; i < count; ++i) left -= pending_[i].st.st_size;
    for (; count < pending_.size() && left + bytes > kMaxBytes; ++count) {
        left -= pending_[count].st.st_size;
    }
    if (count == 0) return {};
    // Those on disk already cost no wait: placed now, their sources gone sooner.
    count = std::max(count, std::min(syncer_->synced(), pending_.size()));
    return settleOldest(count, modes, placed, false);
}

Status CrossingBatch::settleOldest(size_t count, const CreationModes& modes, size_t& placed,
                                   bool last) {
    // The sources still being removed since an earlier call come first, and so does their
    // failure: nothing is placed after a move that failed.
    if (auto removed = remover_->finish(placed); !removed) {
        discard();
        return removed;
    }
    removing_ = false;
    if (count == 0) return {};
    if (auto stopped = stopRequested(); !stopped) {
        discard();
        return stopped;
    }
    // Every copy on disk before any has its real name; a failed sync ends the batch there.
    size_t synced = 0;
    Status failure;
    for (; synced < count; ++synced) {
        if (const int err = syncer_->takeOldest(); err != 0) {
            failure = failSystem("sync", pending_[synced].destination, err);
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
    size_t closed = 0;
    for (; closed < named; ++closed) {
        if (auto done = closeFile(held[closed], pending_[closed].destination); !done) {
            failure = std::move(done);
            break;
        }
    }
    // Relative to the directory each source is an entry of, as its rename would have been.
    for (size_t i = 0; i < closed; ++i) remover_->add(pending_[i].source);
    removing_ = true;
    if (!failure || last) {
        size_t removed = 0;
        Status removal = remover_->finish(removed);
        placed += removed;
        if (!removal) failure = std::move(removal);  // it came before any close that failed
        discard();
        return failure;
    }
    for (size_t i = 0; i < count; ++i) {
        bytes_ -= pending_.front().st.st_size;
        pending_.pop_front();
    }
    return {};
}

void CrossingBatch::discard() {
    size_t removed = 0;
    (void)remover_->finish(removed);
    syncer_->forget();
    pending_.clear();
    bytes_ = 0;
    removing_ = false;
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
    if (onFuse(directory.empty() ? "." : directory)) return std::nullopt;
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
    size_t placed = 0;
    const Status room = batch_.makeRoom(st->st_size, modes_, placed);
    made_ += placed;
    if (!room) {
        batching_ = false;  // as when the whole batch is settled
        return room;
    }
    if (auto added = batch_.add(std::move(*in), *st, from, to, modes_); !added) return added;
    ++joined_;
    return Status{};
}

bool Placer::knownToCross(const EntryAt& from, const std::string& to) const {
    return batching_ && !crossing_.empty() &&
           crossing_.contains(
               {std::string(directoryPart(from.shown)), std::string(directoryPart(to))});
}

}  // namespace shelver::placement
