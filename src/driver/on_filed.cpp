/*
 * Turns a run's record into a set of environment changes, runs the user's program with them under
 * a time limit, and hands back either how the program ended or the message of the error that
 * prevented it.
 */
#include "driver/on_filed.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/env.h"

namespace shelver::driver {

std::optional<std::string> destinationOf(const RunRecord& record) {
    switch (record.outcome) {
        case sorting::RunOutcome::kFiled:
            return record.albumDirectory;
        case sorting::RunOutcome::kHandedOff:
            return lastDestination(record);
        case sorting::RunOutcome::kFailed:
        case sorting::RunOutcome::kWaiting:
        case sorting::RunOutcome::kIgnored:
            return std::nullopt;
    }
    std::unreachable();
}

OnFiledEnd runOnFiled(const std::string& program, const RunRecord& record,
                      std::chrono::milliseconds limit) {
    constexpr std::string_view kRecordName = "TUNE_SHELVER_RECORD";
    // TUNE_SHELVER_RECORD is 19 bytes, so the longest record that still goes in has 131,051: 19 +
    // 1 + 131,051 + 1 = 131,072.
    std::optional<std::string> json = recordJson(record);
    // The string is NAME=VALUE with its closing NUL.
    if (kRecordName.size() + 1 + json->size() + 1 > kMaxEnvironmentString) json.reset();
    // A run without a destination gives the program an empty TUNE_SHELVER_DESTINATION, not a
    // missing one.
    std::vector<EnvChange> env = {
        {std::string(kRecordName), std::move(json)},
        {"TUNE_SHELVER_DESTINATION", destinationOf(record).value_or("")},
    };
    // The daemon's own settings (its password, its API keys) are not the program's business.
    for (std::string& name : environmentNames()) {
        // An entry with nullopt for its value takes the variable out of the program's environment.
        if (name.starts_with(kDaemonPrefix)) env.push_back({std::move(name), std::nullopt});
    }
    OnFiledEnd out;
    if (auto end = runProgram(program, env, limit)) {
        out.end = *end;
    } else {
        out.error = end.error().message;
    }
    return out;
}

}  // namespace shelver::driver
