#include "sorting/album_scan.h"

#include "base/env.h"
#include "base/path.h"
#include "base/sys.h"
#include "metadata/tag_reading.h"
#include "placement/move.h"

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

std::optional<metadata::TrackTags> getTagsInDir(const std::string& directory) {
    const auto entries = listDirectory(directory);
    if (!entries) return std::nullopt;
    for (const DirEntry& entry : *entries) {
        if (entry.isDirectory) continue;
        auto tags = readTagsOfFile(pathJoin({directory, entry.name}));
        if (tags && checkTags(*tags)) return std::move(tags).value();
    }
    return std::nullopt;
}

Status doMoveNotags(const std::string& directory) {
    const std::string newRoot = getEnv("LIBRARY_NOTAGS_ROOT").value_or("");
    // Trailing slashes (as shell completion writes them) do not hide the name.
    const std::string_view folderName = lastElementName(directory);
    return placement::move(directory, pathJoin({newRoot, folderName}));
}

}  // namespace shelver::sorting
