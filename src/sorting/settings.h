// The run's settings: their start-up check, and the one value the run reads them into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "placement/move.h"

namespace shelver::sorting {

// Everything a run takes from the environment, read once: the driver's part before the
// first download, the rest after the check.
struct Settings {
    std::string libraryRoot;      // LIBRARY_ROOT
    std::string notagsRoot;       // LIBRARY_NOTAGS_ROOT
    std::string pathTemplate;     // LIBRARY_FILETEMPLATE_PATH
    std::string fileTemplate;     // LIBRARY_FILETEMPLATE_FILE
    int64_t filenameLimit = 255;  // FILENAME_LIMIT
    // The driver's own: modes of what the moves create, the journal, the program to run
    // after filing.
    placement::CreationModes modes = {};      // LIBRARY_DIR_MODE, LIBRARY_FILE_MODE
    std::optional<std::string> journal = {};  // LIBRARY_JOURNAL
    std::optional<std::string> onFiled = {};  // LIBRARY_ON_FILED
};

// The check, then the settings it passed into `settings`; the driver's part is left as it is.
Status readCheckedSettings(Settings& settings);

// The check, then the settings it passed.
Result<Settings> readSettings();

}  // namespace shelver::sorting
