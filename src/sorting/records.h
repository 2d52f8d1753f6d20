// The two records that the path and file templates are filled from.
#pragma once

#include "metadata/track_tags.h"
#include "templates/value.h"

namespace shelver::sorting {

// Album, AlbumArtist, Genre (cleaned) and Year.
templates::RecordPtr makeLibTemplatePath(const metadata::TrackTags& tags);

// Title, Album, Artist, AlbumArtist, Composer, Genre (cleaned), Year, Track,
// TrackCount, Disc and DiscCount.
templates::RecordPtr makeLibTemplateFile(const metadata::TrackTags& tags);

}  // namespace shelver::sorting
