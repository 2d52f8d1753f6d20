// The run's settings: the one value the driver reads them into, once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "placement/move.h"

namespace shelver::sorting {

// Everything a run takes from the environment, read once before the first download.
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
    // Kept for the handling of re-downloads that differ from what the library holds.
    std::optional<std::string> duplicatesRoot = {};  // LIBRARY_DUPLICATES_ROOT
};

}  // namespace shelver::sorting
