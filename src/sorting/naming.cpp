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

// The bytes at the start of `path` that are whole components it shares with `root`.
size_t sharedComponents(std::string_view path, std::string_view root) {
    size_t shared = 0;
    for (size_t at = 0;;) {
        const size_t pathEnd = std::min(path.find('/', at), path.size());
        const size_t rootEnd = std::min(root.find('/', at), root.size());
        if (pathEnd != rootEnd || path.substr(at, pathEnd - at) != root.substr(at, rootEnd - at)) {
            return shared;
        }
        shared = pathEnd;
        if (pathEnd == path.size() || rootEnd == root.size()) return shared;
        at = pathEnd + 1;
    }
}

bool isAscii(std::string_view text);

// One component cleaned (placement::cleanName) within `limit` bytes: the stem is cut at
// a whole character, after the cleaning, since that can make it longer; the extension
// stays whole. None when the cleaned extension alone is longer.
std::optional<std::string> fitName(std::string_view stem, std::string_view extension,
                                   size_t limit) {
    // ASCII cleans byte for byte and keeps its length, so that it may be cut before the
    // one cleaning cleanName does, as the usual name is.
    const bool ascii = isAscii(stem) && isAscii(extension);
    const std::string cleanStem = ascii ? std::string() : placement::cleanPath(stem);
    const std::string cleanExtension = ascii ? std::string() : placement::cleanPath(extension);
    const std::string_view stemText = ascii ? stem : std::string_view(cleanStem);
    const std::string_view extensionText = ascii ? extension : std::string_view(cleanExtension);
    if (extensionText.size() > limit) return std::nullopt;
    size_t room = limit - extensionText.size();
    for (;;) {
        std::string name(cutWholeCharacters(stemText, room));
        name.append(extensionText);
        // A reserved name gains a '_', which can pass the limit: cut one byte more.
        name = placement::cleanName(name);
        if (name.size() <= limit || room == 0) return name;
        room -= std::min(room, name.size() - limit);
    }
}

// The last component of fitBelowRoot's result for `component`; none when the limit leaves
// nothing of it.
std::optional<std::string> fitLast(std::string_view component, std::string_view extension,
                                   size_t room) {
    std::optional<std::string> name;
    if (component.size() > extension.size() && component.ends_with(extension)) {
        name = fitName(component.substr(0, component.size() - extension.size()), extension, room);
    }
    // A name whose extension alone is too long is cut whole.
    if (!name) name = fitName(component, {}, room);
    if (name->empty() && !placement::cleanPath(component).empty()) return std::nullopt;
    return name;
}

// The cleaning maps each ASCII byte to one byte and keeps it: only other text is cleaned to
// learn these.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

bool cleanedEmpty(std::string_view text) {
    if (!text.empty() && (text.front() & 0x80) == 0) return false;
    return placement::cleanPath(text).empty();
}

size_t cleanedSize(std::string_view text) {
    return isAscii(text) ? text.size() : placement::cleanPath(text).size();
}

// One element that cleaning leaves as it is and that joins its parent with one '/'.
bool isPlainElement(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

Result<std::string> fitBelowRoot(std::string_view root, std::string_view path,
                                 std::string_view extension, int64_t limit) {
    // The root's own components are cleaned as the whole path always was and no
    // more: the library stays where it is configured.
    const size_t shared = sharedComponents(path, pathJoin({root}));
    std::string out = placement::cleanPath(path.substr(0, shared));
    const size_t room = static_cast<size_t>(std::max<int64_t>(limit, 0));
    const std::string_view below = path.substr(shared);
    for (size_t at = 0; at <= below.size();) {
        const size_t end = std::min(below.find('/', at), below.size());
        const std::string_view component = below.substr(at, end - at);
        const bool last = end == below.size();
        // A directory level is cut whole.
        std::optional<std::string> name = fitLast(component, last ? extension : "", room);
        // A level cut to nothing would drop out of the path and put its entries elsewhere.
        if (!name) {
            return fail("FILENAME_LIMIT " + std::to_string(limit) + " leaves nothing of \"" +
                        std::string(component) + "\" in " + std::string(path));
        }
        out.append(*name);
        if (last) break;
        out.push_back('/');
        at = end + 1;
    }
    return out;
}

// Scans backwards and stops at the first slash, so a dot in a directory name does not count.
// "a.tar.gz" gives ".gz", and ".flac" is all extension. The result is a view into `path`.
std::string_view extensionOf(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') return {};
        if (c == '.') return path.substr(i - 1);
    }
    return {};
}

// With "aé" (bytes 61 C3 A9) and room 2, the cut falls before A9; start steps back to C3, whose
// character would end at byte 3, so only "a" is kept.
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

// The slot keeps a failed parse too, so later calls return the same error without parsing again.
Result<templates::Template> Naming::parsed(std::optional<Result<templates::Template>>& slot,
                                           std::string_view name, const std::string& text) {
    if (!slot) slot = templates::parseTemplate(name, text);
    return *slot;
}

Result<const std::string*> Naming::pathText(const metadata::TrackTags& tags) {
    const templates::Template libPath =
        TRY(parsed(pathTemplate_, "LIBRARY_FILETEMPLATE_PATH", settings_.pathTemplate));
    // The same fields as makeLibTemplatePath takes: the same record, the same result.
    if (!lastPath_ || lastPath_->album != tags.Album ||
        lastPath_->albumArtist != tags.AlbumArtist || lastPath_->genre != tags.Genre ||
        lastPath_->year != tags.Year) {
        lastPath_ = LastPath{tags.Album, tags.AlbumArtist, tags.Genre, tags.Year,
                             fill(libPath, makeLibTemplatePath(tags))};
    }
    if (!lastPath_->text) return std::unexpected(lastPath_->text.error());
    return &*lastPath_->text;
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

    const std::string& dirText = *TRY(pathText(fileTags));
    const std::string nameText = TRY(fill(libFile, fileRecord(fileTags)));
    // An empty name would leave the extension alone: a hidden ".flac" for every file.
    if (cleanedEmpty(ownName(nameText))) {
        return fail("LIBRARY_FILETEMPLATE_FILE gives an empty name for " + path);
    }

    // The extension is never cut, and the cut never splits a character.
    const int64_t limit = settings_.filenameLimit;
    const auto extensionLength = static_cast<int64_t>(cleanedSize(extension));
    if (limit < extensionLength) {
        return fail("FILENAME_LIMIT " + std::to_string(limit) +
                    " is shorter than the extension \"" + std::string(extension) + "\" of " + path);
    }
    const std::string leaf = nameText + std::string(extension);
    // The album's levels are the same for each of its files: fitted once, and the file's
    // own name joined to them, where that gives what fitting the whole path gives.
    if (const std::string* levels = fittedLevels(root, dirText); levels && isPlainElement(leaf)) {
        if (auto name =
                fitLast(leaf, extension, static_cast<size_t>(std::max<int64_t>(limit, 0)))) {
            std::string out;
            out.reserve(levels->size() + 1 + name->size());
            out.append(*levels).append("/").append(*name);
            return out;
        }
    }
    return fitBelowRoot(root, pathJoin({root, dirText, leaf}), extension, limit);
}

templates::RecordPtr Naming::fileRecord(const metadata::TrackTags& tags) {
    // Kept only while no filled template holds it still.
    if (fileRecord_ && fileRecord_.use_count() == 1) {
        refillLibTemplateFile(*fileRecord_, fileRecordTags_, tags);
    } else {
        fileRecord_ = libTemplateFileRecord(tags);
    }
    fileRecordTags_ = tags;
    return fileRecord_;
}

const std::string* Naming::fittedLevels(const std::string& root, const std::string& dirText) {
    const int64_t limit = settings_.filenameLimit;
    if (!lastLevels_ || lastLevels_->root != root || lastLevels_->dirText != dirText) {
        std::optional<std::string> fitted;
        const std::string head = pathJoin({root, dirText});
        // A plain name joins the levels with one '/' unless they clean to the root or to
        // nothing; and the levels alone share with the root what the whole path does unless
        // every one of them is one of the root's own.
        if (!head.empty() && head != "/" && head != "." &&
            sharedComponents(head, pathJoin({root})) != head.size()) {
            if (auto levels = fitBelowRoot(root, head, {}, limit)) fitted = std::move(*levels);
        }
        lastLevels_ = LastLevels{root, dirText, std::move(fitted)};
    }
    return lastLevels_->fitted ? &*lastLevels_->fitted : nullptr;
}

Result<std::string> companionBelow(std::string_view albumPath, std::string_view name,
                                   int64_t limit) {
    // The album's levels are fitted already; only the companion's own name is cleaned and cut.
    return fitBelowRoot(albumPath, pathJoin({albumPath, name}), extensionOf(name), limit);
}

Result<std::string> Naming::albumPath(const metadata::TrackTags& albumTags) {
    const std::string& dirText = *TRY(pathText(albumTags));
    return fitBelowRoot(settings_.libraryRoot, pathJoin({settings_.libraryRoot, dirText}), {},
                        settings_.filenameLimit);
}

Result<std::string> Naming::companionDestination(const std::string& path,
                                                 const metadata::TrackTags& albumTags) {
    return companionBelow(TRY(albumPath(albumTags)), ownName(path), settings_.filenameLimit);
}

Result<std::string> Naming::albumDirectory(const metadata::TrackTags& albumTags) {
    return placement::cleanPath(TRY(albumPath(albumTags)));
}

}  // namespace shelver::sorting
