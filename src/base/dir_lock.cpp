#include "base/dir_lock.h"

#include <algorithm>

#include "base/termination.h"

namespace shelver {

// Attempts without blocking, rather than a blocking flock: the wait then needs no timer
// thread or alarm to end, and each pause is a sleep that a signal cuts short.
Result<DirLock> lockDirectory(const std::string& path, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    DirLock lock;
    lock.fd = TRY(openDirectory(path));
    const Clock::time_point deadline = Clock::now() + limit;
    std::chrono::nanoseconds pause = kDirLockFirstPause;
    for (;;) {
        LockAttempt attempt = tryLockExclusiveOnce(lock.fd, path);
        switch (attempt.outcome) {
            case LockTry::kLocked:
                lock.outcome = DirLockOutcome::kLocked;
                return lock;
            case LockTry::kUnsupported:
                lock.outcome = DirLockOutcome::kUnsupported;
                lock.error = std::move(attempt.error);
                lock.fd.reset();
                return lock;
            case LockTry::kFailed:
                return std::unexpected(std::move(attempt.error));
            case LockTry::kBusy:
                break;
        }
        TRY(stopRequested());
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            lock.outcome = DirLockOutcome::kTimedOut;
            lock.fd.reset();
            return lock;
        }
        sleepInterruptibly(std::min<std::chrono::nanoseconds>(pause, deadline - now));
        pause = std::min<std::chrono::nanoseconds>(pause * 2, kDirLockLastPause);
    }
}

}  // namespace shelver
