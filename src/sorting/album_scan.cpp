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

std::vector<ListedFile> readFilesOf(const std::string& directory,
                                    const std::vector<DirEntry>& entries) {
    std::vector<std::string> paths;
    for (const DirEntry& entry : entries) {
        if (!entry.isDirectory) paths.push_back(pathJoin({directory, entry.name}));
    }
    auto tags = readTagsInOrder(paths);
    std::vector<ListedFile> files;
    files.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const bool hidden = ownName(paths[i]).starts_with('.');
        files.push_back({std::move(paths[i]), hidden, std::move(tags[i])});
    }
    return files;
}

std::optional<size_t> findAlbumTags(const std::vector<ListedFile>& files) {
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].tags && checkTags(*files[i].tags)) return i;
    }
    return std::nullopt;
}

std::optional<metadata::TrackTags> getTagsInDir(const std::string& directory) {
    const auto entries = listDirectory(directory);
    if (!entries) return std::nullopt;
    const auto files = readFilesOf(directory, *entries);
    const auto found = findAlbumTags(files);
    if (!found) return std::nullopt;
    return *files[*found].tags;
}

Status doMoveNotags(const std::string& directory, const Settings& settings, Mover& mover) {
    // Trailing slashes (as shell completion writes them) do not hide the name.
    const std::string_view folderName = lastElementName(directory);
    return mover.move(directory, pathJoin({settings.notagsRoot, folderName}), MoveReason::kHandOff);
}

}  // namespace shelver::sorting
