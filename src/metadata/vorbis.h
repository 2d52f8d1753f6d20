// Vorbis comment readers for FLAC and Ogg (Vorbis, Opus) files.
#pragma once

#include "base/error.h"
#include "metadata/stream.h"
#include "metadata/track_tags.h"

namespace shelver::metadata {

Result<TrackTags> tagsFromFlac(ByteStream& stream);
Result<TrackTags> tagsFromOgg(ByteStream& stream);

}  // namespace shelver::metadata
