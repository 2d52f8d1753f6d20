// The download directory must never be the library, the holding folder or above them.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "sorting/settings.h"

namespace shelver::sorting {

// Refuses a download directory that is, or holds, LIBRARY_ROOT or LIBRARY_NOTAGS_ROOT:
// the run would move the library itself. A download inside the library is fine.
Status refuseRootsAsDownload(const std::string& directory, const Settings& settings);

}  // namespace shelver::sorting
