// The album tag scan and the untagged hand-off.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "metadata/track_tags.h"
#include "sorting/mover.h"
#include "sorting/settings.h"

namespace shelver::sorting {

// True when album, album artist, artist and title all hold at least one byte.
bool checkTags(const metadata::TrackTags& tags);

// Opens a file without blocking and reads its tags; any failure means no tags.
Result<metadata::TrackTags> readTagsOfFile(const std::string& path);

// The tags of each file, one result per path in the order given. Every read of a
// run goes through here, once per file.
std::vector<Result<metadata::TrackTags>> readTagsInOrder(const std::vector<std::string>& paths);

// A file (not a directory) of the download directory, with its tags as read once
// for both the scan and the first pass.
struct ListedFile {
    std::string path;
    bool hidden;  // its name starts with '.'
    Result<metadata::TrackTags> tags;
};

// The files of a listing of `directory`, in its order, with their tags.
std::vector<ListedFile> readFilesOf(const std::string& directory,
                                    const std::vector<DirEntry>& entries);

// The first file with complete album tags, in name order.
std::optional<size_t> findAlbumTags(const std::vector<ListedFile>& files);

// Reads the tags of the directory's files in name order and returns those of the
// first file with complete album tags. Never fails: problems mean "none found".
std::optional<metadata::TrackTags> getTagsInDir(const std::string& directory);

// Moves the whole directory below LIBRARY_NOTAGS_ROOT under its own name.
Status doMoveNotags(const std::string& directory, const Settings& settings, Mover& mover);

}  // namespace shelver::sorting
