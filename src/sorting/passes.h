// The tagged sorting passes: files by their own tags, companions, then the emptied directory.
#pragma once

#include <string>

#include "base/error.h"
#include "metadata/track_tags.h"
#include "sorting/mover.h"

namespace shelver::sorting {

Status doMoveTags(const std::string& directory, const metadata::TrackTags& albumTags, Mover& mover);

}  // namespace shelver::sorting
