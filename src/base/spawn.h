// Running a helper program: no shell, no arguments, its output discarded, a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"

namespace shelver {

// How a program that was started came to an end.
struct ProgramEnd {
    std::optional<int> exitStatus;  // it exited
    std::optional<int> signal;      // it was killed by a signal (ours after a time-out)
    bool timedOut = false;          // it ran past the limit and was killed
};

// A variable of the program's environment: set to the value, or unset without one.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
};

// Starts `program` (a path, not looked up in PATH) with this process's environment
// changed by `changes` (each replacing a variable of its name), standard input, output and
// error on /dev/null and no other descriptor open, in a process group of its own. Waits for
// it at most `limit`, then kills its whole group. A stop signal that arrives meanwhile (see
// CleanupSection) is sent on to the group, which is killed when the program has not ended
// 5 s later; once one has arrived no program is started ("stopped by SIGTERM"). The error
// is "spawn PROGRAM: reason" when it cannot be started.
Result<ProgramEnd> runProgram(const std::string& program, std::span<const EnvChange> changes,
                              std::chrono::milliseconds limit);

}  // namespace shelver
