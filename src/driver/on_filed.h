// The program a user has run after each run that moved something.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "driver/run_record.h"

namespace shelver::driver {

// Long enough to ask a media server for a rescan over a slow network; short enough
// that a hung program cannot hold a download's run for long.
inline constexpr std::chrono::milliseconds kOnFiledLimit{60'000};

// Where the run put the download: the album's directory, else the hand-off's
// destination; none for a run that moved nothing.
std::optional<std::string> destinationOf(const RunRecord& record);

// The system refuses to start a program with one environment string longer than
// this (32 pages); a record of a download with hundreds of files can be longer.
inline constexpr size_t kMaxEnvironmentString = 32 * 4096;

// The variables of the daemon that starts the tool, none of which the program is given.
inline constexpr std::string_view kDaemonPrefix = "SLSKD_";

// Runs `program` with the tool's environment less every kDaemonPrefix variable, plus the
// record (as recordJson gives it) in TUNE_SHELVER_RECORD and the destination in
// TUNE_SHELVER_DESTINATION, for at most `limit`. A record too
// long for the environment is left out, so that the program still runs (the
// journal and --json have it whole).
OnFiledEnd runOnFiled(const std::string& program, const RunRecord& record,
                      std::chrono::milliseconds limit = kOnFiledLimit);

}  // namespace shelver::driver
