// The plan of a run as text for people and as one JSON document for scripts.
#pragma once

#include <string>

#include "preview/plan.h"

namespace shelver::preview {

std::string planText(const Plan& plan);
std::string planJson(const Plan& plan);

}  // namespace shelver::preview
