// One run at a time per library: the lock on the library root, and what became of it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/dir_lock.h"
#include "base/sys.h"
#include "placement/move.h"

namespace shelver::driver {

// kHeld: the run has the library to itself; kTimedOut: another run held it past the wait;
// kUnsupported: the file system has no locks; kFailed: the root could not be made or opened.
// In all but the first the run goes on without the lock: its guarantees hold regardless.
enum class LibraryLockState { kHeld, kTimedOut, kUnsupported, kFailed };

std::string_view lockStateId(LibraryLockState state);

struct LibraryLock {
    LibraryLockState state = LibraryLockState::kFailed;
    UniqueFd fd;  // holds the lock while open
    // The directories made for the root, in the order they were made: the run made them,
    // so its record lists them with those its moves made.
    std::vector<std::string> created;
};

// Creates the library root with the creation modes when it does not exist yet (so that the
// first runs into a new library exclude each other too), then takes the lock on it, waiting
// up to `limit`.
LibraryLock lockLibrary(const std::string& root, const placement::CreationModes& modes,
                        std::chrono::milliseconds limit = kDirLockWait);

}  // namespace shelver::driver
