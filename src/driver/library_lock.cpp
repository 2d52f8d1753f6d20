/*
 * Makes the library root if needed, then locks it. Every result, failure included, comes back as a
 * state and not as an error, so the caller can go on without the lock.
 */
#include "driver/library_lock.h"

#include <utility>

namespace shelver::driver {

std::string_view lockStateId(LibraryLockState state) {
    switch (state) {
        case LibraryLockState::kHeld:
            return "held";
        case LibraryLockState::kTimedOut:
            return "timed-out";
        case LibraryLockState::kUnsupported:
            return "unsupported";
        case LibraryLockState::kFailed:
            return "failed";
    }
    std::unreachable();
}

LibraryLock lockLibrary(const std::string& root, const placement::CreationModes& modes,
                        std::chrono::milliseconds limit) {
    LibraryLock lock;
    // Both early returns leave the state at its initial kFailed.
    if (!makeDirectories(root, 0777, modes.directory, &lock.created)) return lock;
    auto taken = lockDirectory(root, limit);
    if (!taken) return lock;
    switch (taken->outcome) {
        case DirLockOutcome::kLocked:
            lock.state = LibraryLockState::kHeld;
            // The descriptor goes to the caller, and the lock lasts until it is closed; the
            // returned value must outlive the work it protects.
            lock.fd = std::move(taken->fd);
            break;
        case DirLockOutcome::kTimedOut:
            lock.state = LibraryLockState::kTimedOut;
            break;
        case DirLockOutcome::kUnsupported:
            lock.state = LibraryLockState::kUnsupported;
            break;
    }
    return lock;
}

}  // namespace shelver::driver
