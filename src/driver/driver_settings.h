// The settings of the driver itself: modes of what the moves create, the journal, the
// program to run after filing. Read once per call, before anything moves.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "placement/move.h"

namespace shelver::driver {

struct DriverSettings {
    placement::CreationModes modes;      // LIBRARY_DIR_MODE, LIBRARY_FILE_MODE
    std::optional<std::string> journal;  // LIBRARY_JOURNAL
    std::optional<std::string> onFiled;  // LIBRARY_ON_FILED
};

// An octal mode from 0 to 07777: one or more digits 0 to 7, nothing else.
std::optional<mode_t> parseOctalMode(std::string_view text);

// Reads the variables above from the environment; a mode that does not parse is the
// error "NAME: not an octal mode: VALUE".
Result<DriverSettings> readDriverSettings();

}  // namespace shelver::driver
