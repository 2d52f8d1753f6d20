// Whether a planned destination already holds the very bytes of its source, so the source
// is filed already and its copy may go.
#pragma once

#include <string>

#include "base/error.h"
#include "base/sys.h"

namespace shelver::placement {

// Compared in blocks of this size, each file read once from its start.
inline constexpr size_t kCompareBlockBytes = 256 * 1024;

// True when both are regular files (as lstat sees them: a link, a directory or anything
// else is never the same) of one size and one content, or one file under two names.
// Errors read "lstat PATH: reason", "open PATH: reason" or "read PATH: reason".
Result<bool> sameBytes(const std::string& source, const std::string& destination);
// The same with the source an entry of an open directory (the download), looked up and
// opened relative to it without following a link. With the entry's identity set, a name
// that no longer has that file is never the same.
Result<bool> sameBytes(const EntryAt& source, const std::string& destination);

}  // namespace shelver::placement
