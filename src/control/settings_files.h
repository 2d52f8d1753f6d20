// Settings files: .env in the working directory and tune-shelver.env beside the program.
#pragma once

#include <string>

#include "base/error.h"

namespace shelver::control {

// Loads ".env", then "tune-shelver.env" in the directory of argv0 as given,
// never replacing a variable already in the environment. argv0 may be null.
Status loadSettingsFiles(const char* argv0);

}  // namespace shelver::control
