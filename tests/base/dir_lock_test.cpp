// The library lock between processes: taken, waited for, timed out, stopped by a signal.
#include "base/dir_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/termination.h"
#include "fixtures/aliases.h"

namespace shelver {
namespace {

using namespace std::chrono_literals;

// True when another open of `dir` could take the lock now (and lets it go again).
bool freeToTake(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Another process holding the lock on a directory until told to let go.
class OtherHolder {
  public:
    explicit OtherHolder(const std::string& dir) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);  // else the letting go never reads as the pipe's end
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
            char c = 'L';
            if (::write(ready[1], &c, 1) != 1) ::_exit(3);
            if (::read(go[0], &c, 1) < 0) ::_exit(4);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        release_ = go[1];
        char c = 0;
        locked_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherHolder() { release(); }

    bool locked() const { return locked_; }
    // Lets go and waits for the process to end: the lock is free when this returns.
    void release() {
        if (release_ < 0) return;
        ::close(release_);
        release_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

TEST(LockDirectory, HoldsTheLockUntilItsDescriptorCloses) {
    TempDir tmp;
    makeDirs(tmp / "library");
    ASSERT_EQ(::symlink("library", (tmp / "link").c_str()), 0);
    for (const std::string spelling : {"library", "link"}) {
        SCOPED_TRACE(spelling);
        {
            auto lock = lockDirectory(tmp / spelling, 0ms);
            ASSERT_TRUE(lock) << lock.error().message;
            EXPECT_EQ(lock->outcome, DirLockOutcome::kLocked);
            EXPECT_TRUE(lock->fd);
            EXPECT_FALSE(freeToTake(tmp / "library"));
        }
        EXPECT_TRUE(freeToTake(tmp / "library"));
    }
}

TEST(LockDirectory, GivesUpAfterTheLimitWhileAnotherProcessHoldsIt) {
    TempDir tmp;
    OtherHolder other(tmp.path());
    ASSERT_TRUE(other.locked());
    for (const auto limit : {0ms, 30ms}) {
        SCOPED_TRACE(limit.count());
        auto lock = lockDirectory(tmp.path(), limit);
        ASSERT_TRUE(lock) << lock.error().message;
        EXPECT_EQ(lock->outcome, DirLockOutcome::kTimedOut);
        EXPECT_FALSE(lock->fd);
    }
}

TEST(LockDirectory, WaitsForAnotherProcessToLetGo) {
    TempDir tmp;
    OtherHolder other(tmp.path());
    ASSERT_TRUE(other.locked());
    std::thread releaser([&] { other.release(); });
    auto lock = lockDirectory(tmp.path(), 60s);
    releaser.join();
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_EQ(lock->outcome, DirLockOutcome::kLocked);
}

// Several processes contend over many rounds; each marks its turn with a file only one may
// create at a time, so two holders at once would show as a failed exclusive create.
TEST(LockDirectory, NeverLetsTwoProcessesHoldItAtOnce) {
    TempDir tmp;
    constexpr int kProcesses = 6;
    constexpr int kRounds = 30;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string turn = tmp / "turn";
            for (int round = 0; round < kRounds; ++round) {
                auto lock = lockDirectory(tmp.path(), 60s);
                if (!lock || lock->outcome != DirLockOutcome::kLocked) ::_exit(2);
                const int fd = ::open(turn.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
                if (fd < 0) ::_exit(3);
                ::close(fd);
                ::sched_yield();
                if (::unlink(turn.c_str()) != 0) ::_exit(4);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Inside a cleanup section a stop signal only takes note; the wait must end on it rather
// than sit out the whole limit.
TEST(LockDirectory, AStopSignalEndsTheWait) {
    TempDir tmp;
    OtherHolder other(tmp.path());
    ASSERT_TRUE(other.locked());
    int ready[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(STDERR_FILENO);  // the ERROR line the run would print
        installTerminationCleanup();
        {
            CleanupSection section;
            char c = 'R';
            if (::write(ready[1], &c, 1) != 1) ::_exit(3);
            auto lock = lockDirectory(tmp.path(), std::chrono::minutes(10));
            const std::string text = lock ? "locked" : lock.error().message;
            if (::write(report[1], text.data(), text.size()) < 0) ::_exit(4);
            ::close(report[1]);
        }
        ::_exit(0);  // not reached: the section's end ends the run
    }
    ::close(ready[1]);
    ::close(report[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ready[0]);
    ::close(report[0]);
    EXPECT_EQ(text, "stopped by SIGTERM");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(LockDirectory, FailsWhenThePathIsNoDirectory) {
    TempDir tmp;
    writeFile(tmp / "file", "");
    struct Row {
        std::string path, message;
    };
    const Row rows[] = {
        {tmp / "missing", "open " + tmp / "missing" + ": no such file or directory"},
        {tmp / "file", "open " + tmp / "file" + ": not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        auto lock = lockDirectory(row.path, 0ms);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().message, row.message);
    }
}

}  // namespace
}  // namespace shelver
