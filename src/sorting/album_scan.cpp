#include "sorting/album_scan.h"

#include "base/path.h"
#include "metadata/tag_batch.h"
#include "sorting/naming.h"

namespace shelver::sorting {

bool checkTags(const metadata::TrackTags& tags) {
    return !tags.Album.empty() && !tags.AlbumArtist.empty() && !tags.Artist.empty() &&
           !tags.Title.empty();
}

Result<metadata::TrackTags> readTagsOfFile(const std::string& path) {
    return metadata::readTagsOfFile(path);
}

std::vector<Result<metadata::TrackTags>> readTagsInOrder(const std::vector<std::string>& paths) {
    // Each file is closed as soon as its tags are read, so a download larger than the
    // open-file limit is still read whole; the results do not depend on the timing.
    return metadata::readTagsOfFiles(paths);
}

Status doMoveNotags(const std::string& directory, const Settings& settings, Mover& mover) {
    // Trailing slashes (as shell completion writes them) do not hide the name.
    const std::string_view folderName = lastElementName(directory);
    const std::string destination =
        TRY(fitBelowRoot(settings.notagsRoot, pathJoin({settings.notagsRoot, folderName}), {},
                         settings.filenameLimit));
    return mover.move(directory, destination, MoveReason::kHandOff);
}

}  // namespace shelver::sorting
