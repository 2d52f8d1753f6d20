#include "metadata/mp4.h"

namespace shelver::metadata {

// Placeholder until the MP4 reader lands.
Result<TrackTags> tagsFromMp4(ByteStream&) {
    return fail("MP4 not supported yet");
}

}  // namespace shelver::metadata
