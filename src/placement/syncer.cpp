/*
 * Fsyncs descriptors in the order they were added, on a worker thread or, without one, on the
 * caller's. With the worker, a descriptor moves from fresh_ to queued_ once its writeback is
 * started, and its fsync result lands in results_ for takeOldest. The mutex guards the queues,
 * busy_ and stopping_, but not tried_ or thread_, so add and takeOldest belong to one calling
 * thread.
 */
#include "placement/syncer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/sys.h"
#include "base/termination.h"

namespace shelver::placement {

Syncer::~Syncer() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Syncer::add(int fd) {
    if (!tried_) start();
    if (!thread_.joinable()) {
        startWriteback(fd);
        const std::lock_guard lock(mutex_);
        queued_.push_back(fd);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        fresh_.push_back(fd);
    }
    wake_.notify_all();
}

size_t Syncer::synced() {
    const std::lock_guard lock(mutex_);
    return results_.size();
}

int Syncer::takeOldest() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable() && results_.empty() && !queued_.empty()) {
        const int fd = queued_.front();
        queued_.pop_front();
        lock.unlock();
        return syncDescriptor(fd);
    }
    // Needs an added descriptor whose result is still untaken; with none, this wait does not end.
    done_.wait(lock, [&] { return !results_.empty(); });
    const int err = results_.front();
    results_.pop_front();
    return err;
}

void Syncer::forget() {
    std::unique_lock lock(mutex_);
    // While busy_, the worker uses descriptors that are in no queue; returning sooner would let
    // the caller close one in use.
    done_.wait(lock, [&] { return !busy_; });
    fresh_.clear();
    queued_.clear();
    results_.clear();
}

void Syncer::start() {
    tried_ = true;
    const SignalsHeldForNewThreads held;
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
        // Synced on the caller's thread instead.
    }
}

void Syncer::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !fresh_.empty() || !queued_.empty(); });
        if (stopping_) return;
        busy_ = true;
        // Fresh ones go first: if 7 arrives while 5 is synced and 6 waits, 7's writeback starts
        // before 6's fsync, yet 7 queues behind 6.
        if (!fresh_.empty()) {
            // Every copy that came is handed to the disk at once, then waited for in order.
            std::deque<int> starting;
            starting.swap(fresh_);
            lock.unlock();
            for (const int fd : starting) startWriteback(fd);
            lock.lock();
            queued_.insert(queued_.end(), starting.begin(), starting.end());
        } else {
            const int fd = queued_.front();
            queued_.pop_front();
            lock.unlock();
            const int err = syncDescriptor(fd);
            lock.lock();
            results_.push_back(err);
        }
        busy_ = false;
        done_.notify_all();
    }
}

}  // namespace shelver::placement
