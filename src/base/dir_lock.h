// An exclusive lock on a directory itself (flock on the open directory), waited for up to a
// limit, so that runs into one library take their turns.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "base/sys.h"

namespace shelver {

// Long enough for any other run into the library to finish; past it the caller goes on
// without the lock, as its guarantees hold regardless.
inline constexpr std::chrono::milliseconds kDirLockWait = std::chrono::minutes(10);
// The pause between attempts grows from the first to the last: a lock freed soon is taken
// soon, and a long wait costs a few wake-ups a second.
inline constexpr std::chrono::milliseconds kDirLockFirstPause{1};
inline constexpr std::chrono::milliseconds kDirLockLastPause{100};

enum class DirLockOutcome { kLocked, kTimedOut, kUnsupported };

struct DirLock {
    DirLockOutcome outcome = DirLockOutcome::kTimedOut;
    UniqueFd fd;  // holds the lock when kLocked; the lock ends when it closes
    Error error;  // for kUnsupported, "lock PATH: reason"
};

// Opens `path` (a directory; a link to one is followed) and takes an exclusive flock on it,
// trying without blocking and pausing between attempts until `limit` has passed. A stop
// signal taken note of inside a CleanupSection ends the wait with stopRequested()'s error
// (outside a section the signal ends the run itself). Other errors: "open PATH: reason",
// "lock PATH: reason".
Result<DirLock> lockDirectory(const std::string& path,
                              std::chrono::milliseconds limit = kDirLockWait);

}  // namespace shelver
