// MP4 (ISO base media) iTunes-style metadata item list reader.
#pragma once

#include "base/error.h"
#include "metadata/stream.h"
#include "metadata/track_tags.h"

namespace shelver::metadata {

Result<TrackTags> tagsFromMp4(ByteStream& stream);

}  // namespace shelver::metadata
