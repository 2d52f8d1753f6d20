// The later tagged passes: companions, then the emptied directory. (The first pass, files
// by their own tags, is planned with the album tag scan.)
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "metadata/track_tags.h"
#include "sorting/album_scan.h"
#include "sorting/mover.h"
#include "sorting/naming.h"

namespace shelver::sorting {

// Pass 2: everything the directory holds now follows into the album's directory
// under its own name.
Status moveCompanions(const std::string& directory, const metadata::TrackTags& albumTags,
                      Naming& naming, Mover& mover);

// Pass 3: remove the emptied directory, looking once more after a second.
Status removeIfEmptied(const std::string& directory, Mover& mover);

}  // namespace shelver::sorting
