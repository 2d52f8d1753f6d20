// tune-shelver's whole call: the command line, the set-up, then one run per download.
#pragma once

#include <string_view>

namespace shelver::driver {

enum : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// The words of main(); the exit status. `version` is what --version prints after the name.
int mainRun(int argc, char** argv, std::string_view version);

}  // namespace shelver::driver
