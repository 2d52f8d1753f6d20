#include "sorting/album_scan.h"

#include "base/env.h"
#include "base/path.h"
#include "base/sys.h"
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

std::optional<metadata::TrackTags> getTagsInDir(const std::string& directory,
                                                void (*observe)(const ScanStep&, void*),
                                                void* context) {
    const auto entries = listDirectory(directory);
    if (!entries) return std::nullopt;
    for (const DirEntry& entry : *entries) {
        if (entry.isDirectory) continue;
        const std::string path = pathJoin({directory, entry.name});
        auto tags = readTagsOfFile(path);
        const bool qualifies = tags && checkTags(*tags);
        if (observe != nullptr) observe(ScanStep{path, tags, qualifies}, context);
        if (qualifies) return std::move(tags).value();
    }
    return std::nullopt;
}

std::optional<metadata::TrackTags> getTagsInDir(const std::string& directory) {
    return getTagsInDir(directory, nullptr, nullptr);
}

Status doMoveNotags(const std::string& directory, Mover& mover) {
    const std::string newRoot = getEnv("LIBRARY_NOTAGS_ROOT").value_or("");
    // Trailing slashes (as shell completion writes them) do not hide the name.
    const std::string_view folderName = lastElementName(directory);
    return mover.move(directory, pathJoin({newRoot, folderName}), MoveReason::kHandOff);
}

}  // namespace shelver::sorting
