#include "sorting/naming.h"

#include "base/env.h"
#include "base/path.h"
#include "placement/clean.h"
#include "sorting/records.h"
#include "sorting/settings.h"
#include "templates/template.h"

namespace shelver::sorting {

namespace {

std::string setting(const char* name) {
    return getEnv(name).value_or("");
}

Result<std::string> fill(const templates::Template& tmpl, const templates::RecordPtr& record) {
    std::string out;
    TRY(templates::executeTemplate(tmpl, templates::Value{record}, out));
    return out;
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

Status doMoveTagged(const std::string& path, const metadata::TrackTags& fileTags, Mover& mover) {
    const std::string root = setting("LIBRARY_ROOT");
    const std::string pathTemplate = setting("LIBRARY_FILETEMPLATE_PATH");
    const std::string fileTemplate = setting("LIBRARY_FILETEMPLATE_FILE");
    const std::string_view extension = extensionOf(path);

    // Both templates parse before any value is cleaned or anything moves.
    const templates::Template libPath = TRY(templates::parseTemplate("libPath", pathTemplate));
    const templates::Template libFile = TRY(templates::parseTemplate("libFile", fileTemplate));

    const templates::RecordPtr fileRecord = makeLibTemplateFile(fileTags);
    const templates::RecordPtr pathRecord = makeLibTemplatePath(fileTags);
    const std::string pathText = TRY(fill(libPath, pathRecord));
    std::string nameText = TRY(fill(libFile, fileRecord));

    // The cut counts bytes and may end inside a character; the extension is never cut.
    const int64_t limit = getEnvFilenameLimit();
    const auto extensionLength = static_cast<int64_t>(extension.size());
    if (limit < extensionLength) {
        return fail("FILENAME_LIMIT " + std::to_string(limit) +
                    " is shorter than the extension \"" + std::string(extension) + "\" of " + path);
    }
    const int64_t room = limit - extensionLength;
    if (static_cast<int64_t>(nameText.size()) > room) nameText.resize(static_cast<size_t>(room));
    nameText.append(extension);

    return mover.move(path, pathJoin({root, pathText, nameText}), MoveReason::kOwnTags);
}

Result<std::string> albumDirectoryOf(const metadata::TrackTags& albumTags) {
    const templates::Template libPath =
        TRY(templates::parseTemplate("libPath", setting("LIBRARY_FILETEMPLATE_PATH")));
    const std::string pathText = TRY(fill(libPath, makeLibTemplatePath(albumTags)));
    return placement::cleanPath(pathJoin({setting("LIBRARY_ROOT"), pathText}));
}

Status doMoveTaggedPathonly(const std::string& path, const metadata::TrackTags& albumTags,
                            Mover& mover) {
    const std::string root = setting("LIBRARY_ROOT");
    const std::string pathTemplate = setting("LIBRARY_FILETEMPLATE_PATH");
    const std::string_view name = ownName(path);
    const templates::Template libPath = TRY(templates::parseTemplate("libPath", pathTemplate));
    const std::string pathText = TRY(fill(libPath, makeLibTemplatePath(albumTags)));
    return mover.move(path, pathJoin({root, pathText, name}), MoveReason::kCompanion);
}

}  // namespace shelver::sorting
