// The plan of one run for the preview: what the real run would read, move and leave.
#pragma once

#include <string>

#include "sorting/run_plan.h"
#include "sorting/settings.h"

namespace shelver::preview {

using Plan = sorting::RunPlan;
using sorting::DirectoryFate;
using sorting::LeftBecause;

// Plans the run of `directory` with the settings the run reads, as the real run does.
// Reads files; changes nothing.
Plan makePlan(const sorting::Settings& settings, const std::string& directory);

}  // namespace shelver::preview
