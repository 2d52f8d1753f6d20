// The plan of one run: what the real run would read, move and leave, computed without moving.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sorting/plan_mover.h"
#include "sorting/run.h"

namespace shelver::preview {

struct PlanStep {
    sorting::PlannedMove move;
    // For a companion: why its own tags do not name it (a directory, or the reader's reason).
    std::string companionBecause;
};

using sorting::DirectoryFate;
using sorting::LeftBecause;

struct LeftEntry {
    std::string path;
    LeftBecause because;
};

struct Plan {
    std::string directory;
    sorting::RunTrace trace;
    std::vector<PlanStep> steps;  // in the order of the run
    // The move the plan stops at, before the run makes any; `stopAttempted` when the
    // failure is one that only trying the move shows (no source, no copy possible).
    std::optional<PlanStep> stop;
    bool stopAttempted = false;
    std::vector<LeftEntry> left;  // what stays in the download directory
    DirectoryFate fate = DirectoryFate::kStays;
    bool looksAgain = false;           // not empty after the passes: the run waits and looks again
    std::optional<std::string> error;  // the run's final error, if it would fail
};

// Plans the run of `directory` as the real run does. Reads files; changes nothing.
Plan makePlan(const std::string& directory);

// The album tag fields that are empty, in the order the scan checks them.
std::vector<std::string> missingAlbumFields(const metadata::TrackTags& tags);

}  // namespace shelver::preview
