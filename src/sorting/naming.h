// Destination naming: where one entry of a tagged download goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "metadata/track_tags.h"
#include "sorting/settings.h"
#include "templates/template.h"

namespace shelver::sorting {

// The extension of the path's own name, dot included ("" when it has none).
std::string_view extensionOf(std::string_view path);

// The extensions (dot included, lower case) that name audio formats the library may hold
// one album in, for telling a second format of a track from another file.
inline constexpr std::string_view kAudioExtensions[] = {
    ".aac", ".aif", ".aiff", ".alac", ".ape",  ".dff", ".dsf", ".flac", ".m4a", ".m4b", ".mp2",
    ".mp3", ".mpc", ".oga",  ".ogg",  ".opus", ".spx", ".tta", ".wav",  ".wma", ".wv"};

// The paths a second format of the audio file at `path` would have: the same name with
// each other audio extension, in lower and in upper case. None when `path` has no audio
// extension.
std::vector<std::string> otherFormatPaths(std::string_view path);

// The first `room` bytes of `text`, backed up to the start of a well-formed
// character that the cut would split; an ill-formed byte is cut like any other.
std::string_view cutWholeCharacters(std::string_view text, size_t room);

// A destination that every library keeps: `path`, joined below `root`, with each component
// below the root cleaned by placement::cleanName and cut to `limit` bytes at a whole
// character after the cleaning; the last keeps `extension` whole where it fits. The root's
// own components are only cleaned by placement::cleanPath, as the whole path is later.
// Fails when the limit leaves nothing of a component.
Result<std::string> fitBelowRoot(std::string_view root, std::string_view path,
                                 std::string_view extension, int64_t limit);

// A destination that every library keeps: `path`, joined below `root`, with each component
// below the root cleaned by placement::cleanName and cut to `limit` bytes at a whole
// character after the cleaning; the last keeps `extension` whole where it fits. The root's
// own components are only cleaned by placement::cleanPath, as the whole path is later.
// Fails when the limit leaves nothing of a component.
Result<std::string> fitBelowRoot(std::string_view root, std::string_view path,
                                 std::string_view extension, int64_t limit);

// A companion's destination in the album's directory `albumPath` (fitted already): its own
// name cleaned and cut to `limit` as a file's, keeping its extension.
Result<std::string> companionBelow(std::string_view albumPath, std::string_view name,
                                   int64_t limit);

// Names destinations from one run's settings. Each template is parsed once, at its
// first use, so a parse error appears exactly where the first file needs it.
class Naming {
  public:
    explicit Naming(const Settings& settings) : settings_(settings) {}

    // A file named from its own tags: path template + file template + extension,
    // below LIBRARY_ROOT, each component cleaned and cut to FILENAME_LIMIT.
    Result<std::string> ownTagsDestination(const std::string& path,
                                           const metadata::TrackTags& fileTags);
    // Where a second copy of that file goes: the same path below LIBRARY_DUPLICATES_ROOT
    // instead of LIBRARY_ROOT.
    Result<std::string> duplicateDestination(const std::string& path,
                                             const metadata::TrackTags& fileTags);
    // A companion entry: the album's directory from the path template, its own name
    // (cleaned and cut as a file's).
    Result<std::string> companionDestination(const std::string& path,
                                             const metadata::TrackTags& albumTags);
    // LIBRARY_ROOT joined with the path template's result for the album, each level below
    // the root cleaned and cut to FILENAME_LIMIT (the whole path not yet cleaned).
    Result<std::string> albumPath(const metadata::TrackTags& albumTags);
    // The album's directory: albumPath, cleaned.
    Result<std::string> albumDirectory(const metadata::TrackTags& albumTags);

    const Settings& settings() const { return settings_; }

  private:
    Result<std::string> ownTagsBelow(const std::string& root, const std::string& path,
                                     const metadata::TrackTags& fileTags);
    Result<templates::Template> parsed(std::optional<Result<templates::Template>>& slot,
                                       std::string_view name, const std::string& text);
    // The path template's result for `tags` (the album's, or a file's own), kept until
    // the next call.
    Result<const std::string*> pathText(const metadata::TrackTags& tags);
    // fitBelowRoot of `dirText` joined below `root`, where a file's destination is those
    // levels, '/' and its own fitted name; none where it is not, or the levels fail.
    const std::string* fittedLevels(const std::string& root, const std::string& dirText);
    // makeLibTemplateFile(tags), made again from the last file's where that can be.
    templates::RecordPtr fileRecord(const metadata::TrackTags& tags);

    const Settings& settings_;
    std::optional<Result<templates::Template>> pathTemplate_;
    std::optional<Result<templates::Template>> fileTemplate_;
    // The path template's last result and the only fields its record holds: the files of
    // one album give the same, and the template is filled once for all of them.
    struct LastPath {
        std::string album, albumArtist, genre;
        int64_t year;
        Result<std::string> text;
    };
    std::optional<LastPath> lastPath_;
    // The levels fittedLevels gave last, and what they were fitted from.
    struct LastLevels {
        std::string root, dirText;
        std::optional<std::string> fitted;
    };
    std::optional<LastLevels> lastLevels_;
    // The file template's last record and the tags it was made from.
    std::shared_ptr<templates::Record> fileRecord_;
    metadata::TrackTags fileRecordTags_;
};

}  // namespace shelver::sorting
