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

// Whether `path`, absolute, lies strictly below the absolute `folder`: lexically, "." and
// ".." taken out, and still once the part of it that exists is resolved, so that no link
// below the folder leads out of it. For the paths the journal and a kept plan give, files
// that others may have written or an older setting made.
bool liesBelow(const std::string& path, const std::string& folder);
// The same below a root, both cleaned first as a whole destination is.
bool liesBelowRoot(const std::string& path, const std::string& root);

}  // namespace shelver::sorting
