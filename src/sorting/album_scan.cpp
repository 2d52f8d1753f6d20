#include "sorting/album_scan.h"

#include "base/path.h"
#include "metadata/tag_reading.h"

namespace shelver::sorting {

bool checkTags(const metadata::TrackTags& tags) {
    return !tags.Album.empty() && !tags.AlbumArtist.empty() && !tags.Artist.empty() &&
           !tags.Title.empty();
}

Result<metadata::TrackTags> readTagsOfFile(const std::string& path) {
    const UniqueFd fd = TRY(openForReading(path));
    metadata::ByteStream stream = metadata::ByteStream::overFile(fd.get());
    return metadata::readTrackTags(stream);
}

std::vector<Result<metadata::TrackTags>> readTagsInOrder(const std::vector<std::string>& paths) {
    std::vector<Result<metadata::TrackTags>> tags;
    tags.reserve(paths.size());
    // Each file is closed as soon as its tags are read, so a download larger than
    // the open-file limit is still read whole.
    for (const std::string& path : paths) tags.push_back(readTagsOfFile(path));
    return tags;
}

Status doMoveNotags(const std::string& directory, const Settings& settings, Mover& mover) {
    // Trailing slashes (as shell completion writes them) do not hide the name.
    const std::string_view folderName = lastElementName(directory);
    return mover.move(directory, pathJoin({settings.notagsRoot, folderName}), MoveReason::kHandOff);
}

}  // namespace shelver::sorting
