#include "metadata/vorbis.h"

namespace shelver::metadata {

// Placeholders until the Vorbis comment readers land.
Result<TrackTags> tagsFromFlac(ByteStream&) {
    return fail("FLAC not supported yet");
}
Result<TrackTags> tagsFromOgg(ByteStream&) {
    return fail("Ogg not supported yet");
}

}  // namespace shelver::metadata
