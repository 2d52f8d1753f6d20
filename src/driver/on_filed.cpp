#include "driver/on_filed.h"

#include <array>

namespace shelver::driver {

std::optional<std::string> destinationOf(const RunRecord& record) {
    switch (record.outcome) {
        case sorting::RunOutcome::kFiled:
            return record.albumDirectory;
        case sorting::RunOutcome::kHandedOff:
            if (record.moves.empty()) return std::nullopt;
            return record.moves.back().to;
        case sorting::RunOutcome::kFailed:
            return std::nullopt;
    }
    return std::nullopt;
}

OnFiledEnd runOnFiled(const std::string& program, const RunRecord& record,
                      std::chrono::milliseconds limit) {
    const std::array<EnvPair, 2> env = {
        EnvPair{"TUNE_SHELVER_RECORD", recordJson(record)},
        EnvPair{"TUNE_SHELVER_DESTINATION", destinationOf(record).value_or("")},
    };
    OnFiledEnd out;
    if (auto end = runProgram(program, env, limit)) {
        out.end = *end;
    } else {
        out.error = end.error().message;
    }
    return out;
}

}  // namespace shelver::driver
