#include "base/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "base/termination.h"

extern char** environ;

namespace shelver {

namespace {

// How often a running program is looked at: short next to any limit worth setting,
// long enough to cost nothing.
constexpr std::chrono::milliseconds kPollInterval{10};
// How long a program has to end once a stop signal is passed on to it, before it is killed.
constexpr std::chrono::seconds kStopGrace{5};

// Keeps the inherited entries that no change names, then appends the changes that carry a value,
// so a change without one simply drops its variable. With A=1 and B=2 inherited and B changed to
// 3, the result is A=1, B=3.
std::vector<std::string> childEnvironment(std::span<const EnvChange> changes) {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' counts as a name in full, since substr accepts npos as its length.
        const std::string_view name = text.substr(0, text.find('='));
        bool changed = false;
        for (const EnvChange& change : changes) changed = changed || change.name == name;
        if (!changed) out.emplace_back(text);
    }
    for (const EnvChange& change : changes) {
        if (change.value) out.push_back(change.name + "=" + *change.value);
    }
    return out;
}

// At most one of the two fields is set. A program that exits by itself just before the kill has an
// exit status although timedOut is true.
ProgramEnd endOf(int status, bool timedOut) {
    ProgramEnd end;
    end.timedOut = timedOut;
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

// Frees the spawn objects on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<ProgramEnd> runProgram(const std::string& program, std::span<const EnvChange> changes,
                              std::chrono::milliseconds limit) {
    if (program.find('\0') != std::string::npos) return failSystem("spawn", program, EINVAL);
    for (const EnvChange& change : changes) {
        if ((change.name + change.value.value_or("")).find('\0') != std::string::npos) {
            return failSystem("spawn", program, EINVAL);
        }
    }
    // A stop signal is passed on to the program (below), and the caller learns how it ended,
    // rather than this process ending at once and leaving the program to run on.
    const CleanupSection section;
    TRY(stopRequested());
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else this process holds, even a descriptor it inherited without close-on-exec,
    // reaches the program (close_range, or one close at a time where the system lacks it).
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // Its own group, so that a time-out also ends whatever it started; signals this
    // process blocks or ignores are not passed on.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env = childEnvironment(changes);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    pid_t pid = -1;
    const int err =
        posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv, envp.data());
    if (err != 0) return failSystem("spawn", program, err);

    const auto limitEnds = std::chrono::steady_clock::now() + limit;
    auto deadline = limitEnds;
    int passedOn = 0;  // the stop signal sent on to the program's group
    const auto reap = [&]() -> Result<int> {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return failSystem("wait", program, errno);
        }
        return status;
    };
    for (;;) {
        // Looked at without reaping it: until then its group's number cannot be taken by
        // another, so the group can still be killed.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno != EINTR) return failSystem("wait", program, errno);
        } else if (info.si_pid == pid) {
            // After a stop, whatever it started goes with it.
            if (passedOn != 0) ::kill(-pid, SIGKILL);
            return endOf(TRY(reap()), false);
        }
        const auto now = std::chrono::steady_clock::now();
        if (passedOn == 0 && pendingStopSignal() != 0) {
            passedOn = pendingStopSignal();
            ::kill(-pid, passedOn);
            deadline = std::min(deadline, now + kStopGrace);
        }
        if (now >= deadline) break;
        const timespec pause{0, std::chrono::nanoseconds(kPollInterval).count()};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-pid, SIGKILL);
    const int status = TRY(reap());
    return endOf(status, std::chrono::steady_clock::now() >= limitEnds);
}

}  // namespace shelver
