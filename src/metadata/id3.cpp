#include "metadata/id3.h"

namespace shelver::metadata {

// Placeholders until the ID3 readers land: every file counts as untagged.
Result<TrackTags> tagsFromId3v1(ByteStream&) {
    return fail(std::string(kNoId3v1Tag));
}
Result<TrackTags> tagsFromId3v2(ByteStream&) {
    return fail("ID3v2 not supported yet");
}
Result<TrackTags> tagsFromDsf(ByteStream&) {
    return fail("DSF not supported yet");
}

}  // namespace shelver::metadata
