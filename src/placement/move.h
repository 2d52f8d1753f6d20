// The guarded move: never overwrites, creates parents, renames or copies and deletes.
#pragma once

#include <string>

#include "base/error.h"

namespace shelver::placement {

// Cleans `to` with cleanPath, refuses it when it exists ("file already exists: TO"),
// creates its parents, logs the progress line, then renames, falling back to
// moveFile when the rename fails.
Status move(const std::string& from, const std::string& to);

// Makes sure the parent directory of a (cleaned) destination exists.
Status ensureDirectoryPath(const std::string& to);

// The copy-and-delete fallback for a rename that failed.
Status moveFile(const std::string& source, const std::string& destination);

}  // namespace shelver::placement
