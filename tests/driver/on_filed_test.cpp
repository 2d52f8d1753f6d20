// The program run after filing: what it is given, and how its end enters the record.
#include "driver/on_filed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

}  // namespace
}  // namespace shelver::driver
