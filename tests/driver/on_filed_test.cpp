// The program run after filing: what it is given, and how its end enters the record.
#include "driver/on_filed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver::driver {
namespace {

using namespace std::chrono_literals;

class OnFiled : public ::testing::Test {
  protected:
    // A program that saves the two variables it is given (or "unset").
    std::string saver() const {
        const std::string path = tmp / "saver";
        writeFile(path,
                  "#!/bin/sh\n"
                  "printf '%s' \"${TUNE_SHELVER_RECORD-unset}\" >'" +
                      tmp / "record" + "'\n" +
                      "printf '%s' \"${TUNE_SHELVER_DESTINATION-unset}\" >'" + tmp / "destination" +
                      "'\n",
                  0755);
        return path;
    }
    static RunRecord handedOff(size_t names) {
        RunRecord record;
        record.time = "2025-01-31T09:05:07Z";
        record.directory = "dl/A";
        record.outcome = sorting::RunOutcome::kHandedOff;
        record.moves = {{"dl/A", "/untagged/A", sorting::MoveReason::kHandOff}};
        record.left.assign(names, std::string(100, 'x'));
        return record;
    }
    TempDir tmp;
};

TEST_F(OnFiled, TheProgramGetsTheRecordAndTheDestination) {
    // A stale value from a caller's own environment never reaches the program.
    ASSERT_EQ(::setenv("TUNE_SHELVER_RECORD", "stale", 1), 0);
    struct Row {
        std::string name;
        size_t names;  // entries of `left`, to make the record long
        bool recordGiven;
    };
    const Row rows[] = {
        {"a short record", 0, true},
        {"the longest record the system takes", 0, true},
        {"a record too long for the environment", 2000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunRecord record = handedOff(row.names);
        if (row.name.starts_with("the longest")) {
            // Fill `directory` up to exactly the limit: NAME=VALUE and its NUL.
            const size_t room = kMaxEnvironmentString - recordJson(record).size() -
                                std::string_view("TUNE_SHELVER_RECORD=").size() - 1;
            record.directory += std::string(room, 'd');
        }
        const OnFiledEnd end = runOnFiled(saver(), record, 5s);
        EXPECT_EQ(end.error, std::nullopt);
        EXPECT_EQ(end.end.exitStatus, 0);
        EXPECT_EQ(readFile(tmp / "record"), row.recordGiven ? recordJson(record) : "unset");
        EXPECT_EQ(readFile(tmp / "destination"), "/untagged/A");
    }
    ::unsetenv("TUNE_SHELVER_RECORD");
}

TEST_F(OnFiled, AProgramPastItsLimitIsKilledAndSaysSo) {
    writeFile(tmp / "slow", "#!/bin/sh\nsleep 30\n", 0755);
    const OnFiledEnd end = runOnFiled(tmp / "slow", handedOff(0), 200ms);
    EXPECT_EQ(end.error, std::nullopt);
    EXPECT_EQ(end.end.exitStatus, std::nullopt);
    EXPECT_EQ(end.end.signal, 9);
    EXPECT_TRUE(end.end.timedOut);
}

// What the program sees: the tool's environment less the daemon's variables, and no
// descriptor but its standard three, even one the tool inherited without close-on-exec.
TEST_F(OnFiled, TheProgramGetsNoneOfTheDaemonsVariablesAndNoOtherDescriptor) {
    const std::pair<const char*, const char*> set[] = {
        {"SLSKD_SLSK_PASSWORD", "hunter2"}, {"SLSKD_SCRIPT_DATA", "{}"},
        {"SLSKD_", "bare prefix"},          {"SHELVER_KEPT", "kept"},
        {"NOT_SLSKD_KEPT", "kept too"},
    };
    for (const auto& [name, value] : set) ASSERT_EQ(::setenv(name, value, 1), 0);
    writeFile(tmp / "secret", "inherited");
    const int leaked = ::open((tmp / "secret").c_str(), O_RDONLY);  // no close-on-exec
    ASSERT_GE(leaked, 3);
    const std::string program = tmp / "seer";
    writeFile(program,
              "#!/bin/sh\n"
              "env >'" +
                  tmp / "env" + "'\n" +
                  // ls's own listing of the directory is the one descriptor past the three.
                  "ls -l /proc/self/fd >'" + tmp / "fds" + "'\n",
              0755);
    const OnFiledEnd end = runOnFiled(program, handedOff(0), 5s);
    ::close(leaked);
    for (const auto& [name, value] : set) ::unsetenv(name);
    ASSERT_EQ(end.error, std::nullopt);
    EXPECT_EQ(end.end.exitStatus, 0);

    Lines names;
    const std::string env = readFile(tmp / "env");
    for (size_t at = 0; at < env.size();) {
        const size_t end = env.find('\n', at);
        const std::string line = env.substr(at, end - at);
        at = end == std::string::npos ? env.size() : end + 1;
        const std::string name = line.substr(0, line.find('='));
        if (name.find("SLSKD_") != std::string::npos || name.starts_with("SHELVER_") ||
            name.starts_with("TUNE_SHELVER_")) {
            names.push_back(name == "TUNE_SHELVER_RECORD" ? name : line);
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Lines{"NOT_SLSKD_KEPT=kept too", "SHELVER_KEPT=kept",
                            "TUNE_SHELVER_DESTINATION=/untagged/A", "TUNE_SHELVER_RECORD"}));

    const std::string fds = readFile(tmp / "fds");
    Lines numbers;
    for (size_t at = fds.find(" -> "); at != std::string::npos; at = fds.find(" -> ", at + 1)) {
        const size_t start = fds.rfind(' ', at - 1) + 1;
        numbers.push_back(fds.substr(start, at - start));
    }
    EXPECT_EQ(numbers, (Lines{"0", "1", "2", "3"})) << fds;
    EXPECT_EQ(fds.find("secret"), std::string::npos) << fds;
}

}  // namespace
}  // namespace shelver::driver
