// The program a user has run after each run that moved something.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "driver/run_record.h"

namespace shelver::driver {

// Long enough to ask a media server for a rescan over a slow network; short enough
// that a hung program cannot hold a download's run for long.
inline constexpr std::chrono::milliseconds kOnFiledLimit{60'000};

// Where the run put the download: the album's directory, else the hand-off's
// destination; none for a run that moved nothing.
std::optional<std::string> destinationOf(const RunRecord& record);

// Runs `program` with the record (as recordJson gives it) in TUNE_SHELVER_RECORD and
// the destination in TUNE_SHELVER_DESTINATION, for at most `limit`.
OnFiledEnd runOnFiled(const std::string& program, const RunRecord& record,
                      std::chrono::milliseconds limit = kOnFiledLimit);

}  // namespace shelver::driver
