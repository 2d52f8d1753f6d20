// Copies synced in the order they were written, on a thread of their own: the disk writes
// while the next file is copied, and the copying waits only where a copy must be on disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace shelver::placement {

// Each copy's writeback is started as soon as it is added, and the copies are fsynced in
// order. Where no thread can be started, each is fsynced on the caller's thread when its
// result is taken. The descriptors stay the caller's, open until their result is taken or
// forget() returns.
class Syncer {
  public:
    // Unless `threaded`, every copy is synced on the caller's thread.
    explicit Syncer(bool threaded = true) : tried_(!threaded) {}
    Syncer(const Syncer&) = delete;
    Syncer& operator=(const Syncer&) = delete;
    ~Syncer();

    void add(int fd);
    // How many of the oldest are synced already.
    size_t synced();
    // The oldest one's sync, waited for: 0, or the errno of its fsync. It is forgotten.
    int takeOldest();
    // Lets go of every descriptor: the sync under way ends first, the rest are never made.
    void forget();

  private:
    void start();
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;  // for the thread: something came, or the end
    std::condition_variable done_;  // for the caller: a sync ended
    std::deque<int> fresh_;         // writeback not started yet
    std::deque<int> queued_;        // started, to be synced in order
    std::deque<int> results_;       // of the oldest, synced, in order
    bool busy_ = false;             // the thread holds descriptors outside the queues
    bool stopping_ = false;
    bool tried_ = false;
    std::thread thread_;
};

}  // namespace shelver::placement
