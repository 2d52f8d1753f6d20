// The plan of one run for the preview: what the real run would read, move and leave.
#pragma once

#include <string>

#include "sorting/run_plan.h"

namespace shelver::preview {

using Plan = sorting::RunPlan;
using sorting::DirectoryFate;
using sorting::LeftBecause;

// Plans the run of `directory` as the real run does, with the settings it reads now.
// Reads files; changes nothing.
Plan makePlan(const std::string& directory);

}  // namespace shelver::preview
