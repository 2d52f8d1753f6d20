// Whether pass 3's second look at a download that is not empty can find it changed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/sys.h"

namespace shelver::sorting {

// The hidden names of the run's first listing, sorted: what was there from the start
// and that the passes never move.
std::vector<std::string> hiddenNames(const std::vector<DirEntry>& listed);

// True when `now` holds something that arrived after the first listing: an entry the
// passes would have moved (not hidden), or a hidden one not in `hiddenAtStart`. Only such
// an entry can still be on its way (a file being written or removed); one that was there
// from the start stays, and waiting for it would cost a second for nothing.
bool holdsSomethingNew(const std::vector<DirEntry>& now,
                       std::span<const std::string> hiddenAtStart);

}  // namespace shelver::sorting
