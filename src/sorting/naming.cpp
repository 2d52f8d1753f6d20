#include "sorting/naming.h"

#include <algorithm>
#include <iterator>

#include "base/path.h"
#include "base/utf8.h"
#include "placement/clean.h"
#include "sorting/records.h"

namespace shelver::sorting {

namespace {

Result<std::string> fill(const templates::Template& tmpl, const templates::RecordPtr& record) {
    std::string out;
    TRY(templates::executeTemplate(tmpl, templates::Value{record}, out));
    return out;
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view extensionOf(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') return {};
        if (c == '.') return path.substr(i - 1);
    }
    return {};
}

std::string_view cutWholeCharacters(std::string_view text, size_t room) {
    if (text.size() <= room) return text;
    // A character is at most four bytes: its start lies at most three before the cut.
    size_t start = room;
    while (start > 0 && room - start < 3 && isContinuation(text[start])) --start;
    if (start < room) {
        const Utf8Char c = decodeUtf8(text, start);
        if (c.valid && start + c.length > room) return text.substr(0, start);
    }
    return text.substr(0, room);
}

std::vector<std::string> otherFormatPaths(std::string_view path) {
    const std::string_view extension = extensionOf(path);
    std::string lower(extension);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto isAudio = [](std::string_view e) {
        return std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), e) !=
               std::end(kAudioExtensions);
    };
    std::vector<std::string> paths;
    if (!isAudio(lower)) return paths;
    const std::string_view stem = path.substr(0, path.size() - extension.size());
    for (const std::string_view other : kAudioExtensions) {
        if (other == lower) continue;
        std::string upper(other);
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        paths.push_back(std::string(stem).append(other));
        paths.push_back(std::string(stem).append(upper));
    }
    return paths;
}

Result<templates::Template> Naming::parsed(std::optional<Result<templates::Template>>& slot,
                                           std::string_view name, const std::string& text) {
    if (!slot) slot = templates::parseTemplate(name, text);
    return *slot;
}

Result<std::string> Naming::pathText(const metadata::TrackTags& tags) {
    const templates::Template libPath =
        TRY(parsed(pathTemplate_, "LIBRARY_FILETEMPLATE_PATH", settings_.pathTemplate));
    return fill(libPath, makeLibTemplatePath(tags));
}

Result<std::string> Naming::ownTagsDestination(const std::string& path,
                                               const metadata::TrackTags& fileTags) {
    return ownTagsBelow(settings_.libraryRoot, path, fileTags);
}

Result<std::string> Naming::duplicateDestination(const std::string& path,
                                                 const metadata::TrackTags& fileTags) {
    return ownTagsBelow(settings_.duplicatesRoot.value_or(settings_.libraryRoot), path, fileTags);
}

Result<std::string> Naming::ownTagsBelow(const std::string& root, const std::string& path,
                                         const metadata::TrackTags& fileTags) {
    const std::string_view extension = extensionOf(path);
    // Both templates parse before any value is cleaned or anything moves.
    TRY(parsed(pathTemplate_, "LIBRARY_FILETEMPLATE_PATH", settings_.pathTemplate));
    const templates::Template libFile =
        TRY(parsed(fileTemplate_, "LIBRARY_FILETEMPLATE_FILE", settings_.fileTemplate));

    const std::string dirText = TRY(pathText(fileTags));
    const std::string nameText = TRY(fill(libFile, makeLibTemplateFile(fileTags)));

    // The extension is never cut, and the cut never splits a character.
    const int64_t limit = settings_.filenameLimit;
    const auto extensionLength = static_cast<int64_t>(extension.size());
    if (limit < extensionLength) {
        return fail("FILENAME_LIMIT " + std::to_string(limit) +
                    " is shorter than the extension \"" + std::string(extension) + "\" of " + path);
    }
    std::string name(cutWholeCharacters(nameText, static_cast<size_t>(limit - extensionLength)));
    name.append(extension);
    return pathJoin({root, dirText, name});
}

Result<std::string> Naming::albumPath(const metadata::TrackTags& albumTags) {
    const std::string dirText = TRY(pathText(albumTags));
    return pathJoin({settings_.libraryRoot, dirText});
}

Result<std::string> Naming::companionDestination(const std::string& path,
                                                 const metadata::TrackTags& albumTags) {
    // The join cleans lexically, so joining in two steps gives what one would.
    return pathJoin({TRY(albumPath(albumTags)), ownName(path)});
}

Result<std::string> Naming::albumDirectory(const metadata::TrackTags& albumTags) {
    return placement::cleanPath(TRY(albumPath(albumTags)));
}

}  // namespace shelver::sorting
