// The run's settings: their start-up check, and the one value the run reads them into.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace shelver::sorting {

// Everything the scan, the naming and the moves take from the environment, read
// once after the check.
struct Settings {
    std::string libraryRoot;      // LIBRARY_ROOT
    std::string notagsRoot;       // LIBRARY_NOTAGS_ROOT
    std::string pathTemplate;     // LIBRARY_FILETEMPLATE_PATH
    std::string fileTemplate;     // LIBRARY_FILETEMPLATE_FILE
    int64_t filenameLimit = 255;  // FILENAME_LIMIT
};

// Presence of the four required settings, then the syntax of FILENAME_LIMIT.
Status testEnv();

// True when FILENAME_LIMIT is unset or a decimal integer.
bool testEnvFilenameLimit();

// The parsed FILENAME_LIMIT, or 255 when it is unset or does not parse.
int64_t getEnvFilenameLimit();

// The check, then the settings it passed.
Result<Settings> readSettings();

}  // namespace shelver::sorting
