// Destination naming: where one entry of a tagged download goes, then the move.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "metadata/track_tags.h"
#include "sorting/mover.h"

namespace shelver::sorting {

// The extension of the path's own name, dot included ("" when it has none).
std::string_view extensionOf(std::string_view path);

// A file named from its own tags: path template + file template + extension.
Status doMoveTagged(const std::string& path, const metadata::TrackTags& fileTags, Mover& mover);

// The album's directory: LIBRARY_ROOT joined with the path template's result, cleaned.
Result<std::string> albumDirectoryOf(const metadata::TrackTags& albumTags);

// A companion entry: the album's directory from the path template, its own name.
Status doMoveTaggedPathonly(const std::string& path, const metadata::TrackTags& albumTags,
                            Mover& mover);

}  // namespace shelver::sorting
