#include "metadata/tag_batch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/sys.h"
#include "base/termination.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::metadata {

namespace {

Result<TrackTags> readTagsOfOpenFile(const UniqueFd& fd) {
    ByteStream stream = ByteStream::overFile(fd.get());
    return readTrackTags(stream);
}

}  // namespace

Result<TrackTags> readTagsOfFile(const std::string& path) {
    return readTagsOfOpenFile(TRY(openForReading(path)));
}

Result<TrackTags> readTagsOfFile(const std::string& path, const EntryOpener& opener) {
    return readTagsOfOpenFile(TRY(opener.openForReading(path)));
}

namespace {

// A slot's state: read (the result is there), or never to be read (the batch stopped).
constexpr int kPending = 0;
constexpr int kRead = 1;
constexpr int kDropped = 2;

// Hands out the paths one at a time to whichever reader asks next, and each result to
// the caller as soon as it is read.
class Batch {
  public:
    Batch(const std::vector<std::string>& paths, const EntryOpener* opener,
          std::chrono::microseconds slowRead)
        : paths_(paths),
          opener_(opener),
          slowRead_(slowRead),
          results_(paths.size()),
          states_(std::make_unique<std::atomic<int>[]>(paths.size())) {}

    size_t size() const { return paths_.size(); }

    // A reader of the pool: reads until every path is taken, calling `widen` at the first
    // read that came from the disk (while the pool reads with few of its threads).
    template <typename Widen>
    void work(const Widen& widen) noexcept {
        for (;;) {
            const auto t0 = std::chrono::steady_clock::now();
            if (!readOne()) return;
            if (!wide_ && std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - t0) > slowRead_) {
                wide_ = true;
                widen();
            }
        }
    }

    // Reads the next path not yet taken; false when none is left (or the batch stopped).
    // Every path taken ends read or dropped, so no one waits for it forever.
    bool readOne() noexcept {
        const size_t i = next_++;
        if (i >= paths_.size()) return false;
        if (stopped_) {
            settle(i, kDropped);
            return false;
        }
        try {
            results_[i] = opener_ ? readTagsOfFile(paths_[i], *opener_) : readTagsOfFile(paths_[i]);
            settle(i, kRead);
            return true;
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
            stopped_ = true;
            settle(i, kDropped);
            return false;
        }
    }

    // Whether path `i` has been taken by a reader.
    bool taken(size_t i) const { return next_ > i; }
    int state(size_t i) const { return states_[i].load(std::memory_order_acquire); }
    // Until path `i`, taken, is read or dropped.
    void waitFor(size_t i) const { states_[i].wait(kPending, std::memory_order_acquire); }
    Result<TrackTags> take(size_t i) { return std::move(results_[i]); }

    size_t left() const {
        const size_t taken = next_;
        return taken >= paths_.size() ? 0 : paths_.size() - taken;
    }

    // No reader takes another path.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    void rethrow() const {
        const std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
    }

  private:
    void settle(size_t i, int state) {
        states_[i].store(state, std::memory_order_release);
        states_[i].notify_one();
    }

    const std::vector<std::string>& paths_;
    const EntryOpener* opener_;  // none: by path
    std::chrono::microseconds slowRead_;
    std::atomic<bool> wide_{false};  // every thread of the pool called in
    // Each slot is written by the one reader that took its path, then handed over by its
    // state.
    std::vector<Result<TrackTags>> results_;
    std::unique_ptr<std::atomic<int>[]> states_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::exception_ptr error_;
};

// Threads that wait for a batch, read beside the caller until its paths are taken, and
// wait for the next. Started once and never ended: the process's exit ends them, idle,
// so nothing at exit waits for a thread or destroys what one still uses.
class ReaderPool {
  public:
    // The pool, started at the first call; null when not a single thread could be started.
    static ReaderPool* get() {
        static ReaderPool* const pool = start();
        return pool;
    }

    // Hands the batch to the pool; false (nothing handed) while another caller's batch has
    // the pool, whose caller then reads its own alone. Each enter that succeeded is followed
    // by one leave from the same thread. Warm reads cost processor time, not waits: a
    // reader for each processor beside the caller's keeps ahead of it without taking the
    // caller's own processor, so only those start, unless `wide`; every thread joins once a
    // read comes from the disk, so that the waits overlap.
    bool enter(Batch& batch, bool wide) {
        if (!busy_.try_lock()) return false;
        size_t readers;
        {
            const std::lock_guard lock(mutex_);
            current_ = &batch;
            ++generation_;
            entered_ = 0;
            allowed_ = wide ? threads_ : std::min(threads_, warmReaders_);
            readers = allowed_;
        }
        if (readers == threads_) {
            wake_.notify_all();
        } else {
            for (size_t i = 0; i < readers; ++i) wake_.notify_one();
        }
        return true;
    }

    // Returns once no thread of the pool is inside the batch any more.
    void leave() {
        {
            std::unique_lock lock(mutex_);
            // A thread that has not woken yet will not enter a batch that is over.
            current_ = nullptr;
            left_.wait(lock, [this] { return inside_ == 0; });
        }
        busy_.unlock();
    }

  private:
    static ReaderPool* start() {
        auto* pool = new ReaderPool;
        size_t started = 0;
        {
            const SignalsHeldForNewThreads held;
            try {
                for (; started + 1 < kReadsInFlight; ++started) {
                    std::thread([pool] { pool->serve(); }).detach();
                }
            } catch (const std::system_error&) {
                // Fewer threads read the same files.
            } catch (const std::bad_alloc&) {
            }
        }
        if (started == 0) {
            delete pool;
            return nullptr;
        }
        const std::lock_guard lock(pool->mutex_);
        pool->threads_ = started;
        cpu_set_t allowed;
        const size_t processors =
            ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
        pool->warmReaders_ = std::max<size_t>(processors, 2) - 1;
        return pool;
    }

    [[noreturn]] void serve() {
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] {
                return current_ != nullptr && generation_ != seen && entered_ < allowed_;
            });
            seen = generation_;
            Batch* const batch = current_;
            ++inside_;
            ++entered_;
            lock.unlock();
            batch->work([this] { widen(); });
            lock.lock();
            if (--inside_ == 0) left_.notify_all();
        }
    }

    // Every thread may enter the batch under way.
    void widen() noexcept {
        {
            const std::lock_guard lock(mutex_);
            allowed_ = threads_;
        }
        wake_.notify_all();
    }

    std::mutex busy_;  // held by the caller whose batch the pool reads
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    Batch* current_ = nullptr;
    uint64_t generation_ = 0;
    size_t inside_ = 0;
    size_t entered_ = 0;      // threads that entered the batch under way
    size_t allowed_ = 0;      // threads that may enter it
    size_t threads_ = 0;      // started
    size_t warmReaders_ = 1;  // the processors this process may use, less the caller's
};

}  // namespace

struct TagReads::Reads {
    Reads(const std::vector<std::string>& paths, const EntryOpener* opener,
          const PoolPolicy& policy)
        : batch(paths, opener, policy.slowRead), policy(policy) {}

    // The pool leaves the batch before it is gone.
    void finish() {
        if (!pool) return;
        pool->leave();
        pool = nullptr;
    }

    // Reads a path not yet taken on this thread, handing the rest to the pool first where
    // the policy says so: the first ones are read here while few are left and each comes
    // back fast.
    void readHere() {
        if (!decided) {
            if (slow || batch.left() > policy.manyFiles) {
                decided = true;
                if (ReaderPool* const ready = ReaderPool::get();
                    ready && ready->enter(batch, slow)) {
                    pool = ready;
                }
            } else {
                const auto t0 = std::chrono::steady_clock::now();
                batch.readOne();
                // Compared in the policy's unit, so that its largest value means never.
                slow = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - t0) > policy.slowRead;
                return;
            }
        }
        batch.readOne();
    }

    Batch batch;
    PoolPolicy policy;
    size_t handed = 0;     // results handed out so far
    bool decided = false;  // whether the pool was asked for (it may have been busy)
    bool slow = false;
    ReaderPool* pool = nullptr;  // set while it reads the batch
};

TagReads::TagReads(const std::vector<std::string>& paths, const PoolPolicy& policy)
    : reads_(std::make_unique<Reads>(paths, nullptr, policy)) {}

TagReads::TagReads(const std::vector<std::string>& paths, const EntryOpener& opener,
                   const PoolPolicy& policy)
    : reads_(std::make_unique<Reads>(paths, &opener, policy)) {}

TagReads::~TagReads() {
    reads_->batch.stop();
    reads_->finish();
}

size_t TagReads::size() const {
    return reads_->batch.size();
}

Result<TrackTags> TagReads::next() {
    Reads& reads = *reads_;
    const size_t i = reads.handed++;
    for (;;) {
        const int state = reads.batch.state(i);
        if (state == kRead) {
            // Once the last result is handed out every read is over: the pool is let go at
            // once, free for the caller's next batch.
            if (reads.handed == reads.batch.size()) reads.finish();
            return reads.batch.take(i);
        }
        if (state == kDropped || reads.batch.stopped()) {
            reads.finish();
            reads.batch.rethrow();
        }
        if (!reads.batch.taken(i)) {
            reads.readHere();
        } else {
            reads.batch.waitFor(i);
        }
    }
}

namespace {

std::vector<Result<TrackTags>> readAll(TagReads& reads) {
    std::vector<Result<TrackTags>> results;
    results.reserve(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) results.push_back(reads.next());
    return results;
}

}  // namespace

std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths,
                                               const PoolPolicy& policy) {
    TagReads reads(paths, policy);
    return readAll(reads);
}

std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths) {
    TagReads reads(paths);
    return readAll(reads);
}

std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths,
                                               const EntryOpener& opener) {
    TagReads reads(paths, opener);
    return readAll(reads);
}

}  // namespace shelver::metadata
