// Running a helper program with a time limit, on real programs.
#include "base/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver {
namespace {

using namespace std::chrono_literals;

// Gives each test its own directory and a way to put small scripts there, which runProgram then
// starts by their full path.
class Spawn : public ::testing::Test {
  protected:
    // An executable shell script at tmp/NAME.
    std::string script(const std::string& name, const std::string& body) const {
        const std::string path = tmp / name;
        // The execute bits let the script be started directly through its #! line.
        writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
        return path;
    }
    TempDir tmp;
};

TEST_F(Spawn, HowTheProgramEnded) {
    struct Row {
        std::string name, body;
        // A program either exits or is ended by a signal, so each row sets one of the two and
        // leaves the other empty.
        std::optional<int> exitStatus, signal;
        bool timedOut;
    };
    // A signal the script sends itself must not count as a time-out, so "own signal" reports
    // SIGTERM with timedOut false. Rows past the limit report SIGKILL, which a program cannot
    // ignore.
    const Row rows[] = {
        {"success", "exit 0", 0, std::nullopt, false},
        {"failure", "exit 3", 3, std::nullopt, false},
        {"own signal", "kill -TERM $$", std::nullopt, SIGTERM, false},
        {"past the limit", "sleep 30", std::nullopt, SIGKILL, true},
        // Even with the signal that would end it ignored, and output to fill a pipe.
        {"stubborn", "trap '' TERM INT HUP; yes", std::nullopt, SIGKILL, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto end = runProgram(script("p", row.body), {}, 300ms);
        ASSERT_TRUE(end) << end.error().message;
        EXPECT_EQ(end->exitStatus, row.exitStatus);
        EXPECT_EQ(end->signal, row.signal);
        EXPECT_EQ(end->timedOut, row.timedOut);
    }
}

// The script leaves a subshell in the background that would create the marker after one second.
// The limit strikes at 200 ms, so the marker stays away only if the subshell is ended along with
// its parent.
TEST_F(Spawn, ATimeOutEndsWhatTheProgramStartedToo) {
    const std::string marker = tmp / "still-running";
    const auto end =
        runProgram(script("p", "(sleep 1; touch '" + marker + "') & sleep 30"), {}, 200ms);
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_TRUE(end->timedOut);
    ::sleep(2);
    // Two seconds have passed by now, well after the moment the subshell would have made the file.
    EXPECT_FALSE(testing::exists(marker));
}

TEST_F(Spawn, TheEnvironmentIsInheritedWithTheGivenVariablesOnTop) {
    ASSERT_EQ(::setenv("SHELVER_SPAWN_KEPT", "kept", 1), 0);
    ASSERT_EQ(::setenv("SHELVER_SPAWN_REPLACED", "old", 1), 0);
    const std::string out = tmp / "env";
    ASSERT_EQ(::setenv("SHELVER_SPAWN_REMOVED", "old", 1), 0);
    // An empty string sets a variable to nothing, while nullopt removes it. The script tells them
    // apart with ${NAME-unset}, which prints "unset" just for a variable that does not exist.
    const EnvChange extra[] = {{"SHELVER_SPAWN_REPLACED", "new value\nsecond line"},
                               {"SHELVER_SPAWN_ADDED", ""},
                               {"SHELVER_SPAWN_REMOVED", std::nullopt}};
    // The grep counts how often the replaced variable stands in the environment, since an old
    // entry left beside the new one would give 2. The final read must return on its own, or the
    // program would run into the limit.
    const auto end = runProgram(
        script("p",
               "{ printf '%s|' \"$SHELVER_SPAWN_KEPT\" \"$SHELVER_SPAWN_REPLACED\" "
               "\"${SHELVER_SPAWN_ADDED-unset}\" \"${SHELVER_SPAWN_REMOVED-unset}\"; env | grep -c "
               "'^SHELVER_SPAWN_REPLACED='; "
               "echo noise; echo noise >&2; } >'" +
                   out + "' 2>&1; echo to-stdout; echo to-stderr >&2; read x; echo \"$x\""),
        extra, 5s);
    ::unsetenv("SHELVER_SPAWN_KEPT");
    ::unsetenv("SHELVER_SPAWN_REPLACED");
    ::unsetenv("SHELVER_SPAWN_REMOVED");
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_EQ(end->exitStatus, 0);
    // The four values each end in "|", the empty third one showing as "||". Then come the count 1
    // and the two noise lines.
    EXPECT_EQ(testing::readFile(out), "kept|new value\nsecond line||unset|1\nnoise\nnoise\n");
}

TEST_F(Spawn, AProgramThatCannotBeStarted) {
    // Without an execute bit the file is refused as a program.
    writeFile(tmp / "plain", "not a program", 0644);
    struct Row {
        std::string program, message;
    };
    // The last path holds 11 bytes, with a NUL after /bin/true. Cut at the NUL it would name a
    // real program, so the error shows that the path is not shortened.
    const Row rows[] = {
        {tmp / "missing", "spawn " + tmp / "missing" + ": no such file or directory"},
        {tmp / "plain", "spawn " + tmp / "plain" + ": permission denied"},
        {tmp.path(), "spawn " + tmp.path() + ": permission denied"},
        // Never looked up in PATH.
        {"sh", "spawn sh: no such file or directory"},
        {"", "spawn : no such file or directory"},
        {std::string("/bin/true\0x", 11),
         "spawn " + std::string("/bin/true\0x", 11) + ": invalid argument"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        const auto end = runProgram(row.program, {}, 5s);
        ASSERT_FALSE(end);
        EXPECT_EQ(end.error().message, row.message);
    }
}

}  // namespace
}  // namespace shelver
