// The settings of the driver itself: modes of what the moves create, the journal, the
// program to run after filing. Read before the first download, into the run's one settings
// value.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sorting/settings.h"

namespace shelver::driver {

// An octal mode from 0 to 07777: one or more digits 0 to 7, nothing else.
std::optional<mode_t> parseOctalMode(std::string_view text);

// Reads the driver's part of the settings from the environment (the rest is left for the
// check); a mode that does not parse is the error "NAME: not an octal mode: VALUE".
Result<sorting::Settings> readDriverSettings();

}  // namespace shelver::driver
