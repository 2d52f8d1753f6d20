// The tagged sorting passes: files by their own tags, companions, then the emptied directory.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "metadata/track_tags.h"
#include "sorting/album_scan.h"
#include "sorting/mover.h"
#include "sorting/naming.h"

namespace shelver::sorting {

// Pass 1: every file of the listing whose own tags could be read, named by them.
Status moveFilesByOwnTags(const std::vector<ListedFile>& files, Naming& naming, Mover& mover);

// Pass 2: everything the directory holds now follows into the album's directory
// under its own name.
Status moveCompanions(const std::string& directory, const metadata::TrackTags& albumTags,
                      Naming& naming, Mover& mover);

// Pass 3: remove the emptied directory, looking once more after a second.
Status removeIfEmptied(const std::string& directory, Mover& mover);

// The three passes in turn.
Status doMoveTags(const std::string& directory, const std::vector<ListedFile>& files,
                  const metadata::TrackTags& albumTags, Naming& naming, Mover& mover);

}  // namespace shelver::sorting
