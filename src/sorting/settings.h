// The run's settings: their start-up check and the file-name limit in force.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace shelver::sorting {

// Presence of the four required settings, then the syntax of FILENAME_LIMIT.
Status testEnv();

// True when FILENAME_LIMIT is unset or a decimal integer.
bool testEnvFilenameLimit();

// The parsed FILENAME_LIMIT, or 255 when it is unset or does not parse.
int64_t getEnvFilenameLimit();

}  // namespace shelver::sorting
