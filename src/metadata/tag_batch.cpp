#include "metadata/tag_batch.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/sys.h"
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

// Hands out the paths one at a time to whichever reader asks next.
class Batch {
  public:
    Batch(const std::vector<std::string>& paths, const EntryOpener* opener,
          std::vector<Result<TrackTags>>& out)
        : paths_(paths), opener_(opener), out_(out) {}

    // Reads until every path is taken. Whether a reader may keep reading once the pool
    // should take over is the caller's business: see readOne.
    void work() noexcept {
        while (readOne()) {
        }
    }

    // Reads the next path not yet taken; false when none is left (or the batch stopped).
    bool readOne() noexcept {
        try {
            const size_t i = next_++;
            if (i >= paths_.size() || stopped_) return false;
            out_[i] = opener_ ? readTagsOfFile(paths_[i], *opener_) : readTagsOfFile(paths_[i]);
            return true;
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            stopped_ = true;
            return false;
        }
    }

    size_t left() const {
        const size_t taken = next_;
        return taken >= paths_.size() ? 0 : paths_.size() - taken;
    }

    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

  private:
    const std::vector<std::string>& paths_;
    const EntryOpener* opener_;  // none: by path
    std::vector<Result<TrackTags>>& out_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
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

    // Reads the batch with every thread of the pool and this one; returns once no thread
    // of the pool is inside it any more. While another caller's batch has the pool, this
    // one is read on the calling thread alone.
    void run(Batch& batch) {
        const std::unique_lock busy(busy_, std::try_to_lock);
        if (!busy) {
            batch.work();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            current_ = &batch;
            ++generation_;
        }
        wake_.notify_all();
        batch.work();
        std::unique_lock lock(mutex_);
        // A thread that has not woken yet will not enter a batch that is over.
        current_ = nullptr;
        left_.wait(lock, [this] { return inside_ == 0; });
    }

  private:
    static ReaderPool* start() {
        auto* pool = new ReaderPool;
        // The stop signals go to the threads that move files, never to an idle reader.
        sigset_t all, previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous);
        size_t started = 0;
        try {
            for (; started + 1 < kReadsInFlight; ++started) {
                std::thread([pool] { pool->serve(); }).detach();
            }
        } catch (const std::system_error&) {
            // Fewer threads read the same files.
        } catch (const std::bad_alloc&) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (started == 0) {
            delete pool;
            return nullptr;
        }
        return pool;
    }

    [[noreturn]] void serve() {
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return current_ != nullptr && generation_ != seen; });
            seen = generation_;
            Batch* const batch = current_;
            ++inside_;
            lock.unlock();
            batch->work();
            lock.lock();
            if (--inside_ == 0) left_.notify_all();
        }
    }

    std::mutex busy_;  // held by the caller whose batch the pool reads
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    Batch* current_ = nullptr;
    uint64_t generation_ = 0;
    size_t inside_ = 0;
};

}  // namespace

namespace {

std::vector<Result<TrackTags>> readBatch(const std::vector<std::string>& paths,
                                         const EntryOpener* opener, const PoolPolicy& policy) {
    // Each slot is written by the one reader that took its path.
    std::vector<Result<TrackTags>> results(paths.size());
    Batch batch(paths, opener, results);
    // This thread reads while the rest is short and the reads come back fast.
    bool slow = false;
    while (!slow && batch.left() > 0 && batch.left() <= policy.manyFiles) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!batch.readOne()) break;
        // Compared in the policy's unit, so that its largest value means never.
        slow = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - t0) > policy.slowRead;
    }
    if (batch.left() > 0) {
        if (ReaderPool* const pool = ReaderPool::get()) {
            pool->run(batch);
        } else {
            batch.work();
        }
    }
    batch.rethrow();
    return results;
}

}  // namespace

std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths,
                                               const PoolPolicy& policy) {
    return readBatch(paths, nullptr, policy);
}

std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths) {
    return readBatch(paths, nullptr, PoolPolicy{});
}

std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths,
                                               const EntryOpener& opener) {
    return readBatch(paths, &opener, PoolPolicy{});
}

}  // namespace shelver::metadata
