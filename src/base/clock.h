// The wall clock as a run's record shows it.
#pragma once

#include <string>

namespace shelver {

// Now in UTC, ISO 8601 to the second: "2025-01-31T09:05:07Z".
std::string utcTimestamp();

}  // namespace shelver
