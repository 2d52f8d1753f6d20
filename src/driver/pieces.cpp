#include "driver/pieces.h"

#include <sys/stat.h>

#include "base/path.h"
#include "base/sys.h"
#include "driver/journal_lookup.h"
#include "sorting/passes.h"
#include "sorting/roots.h"

namespace shelver::driver {

bool holdsAudio(const std::string& directory) {
    // An explicit stack: a deep tree costs memory, never the native stack.
    std::vector<std::string> pending = {directory};
    while (!pending.empty()) {
        const std::string at = std::move(pending.back());
        pending.pop_back();
        const auto entries = listDirectory(at);
        if (!entries) return true;
        std::vector<std::string> below;
        for (const DirEntry& entry : *entries) {
            if (sorting::isHidden(entry.name)) continue;
            std::string path = pathJoin({at, entry.name});
            if (entry.isDirectory) {
                below.push_back(std::move(path));
                continue;
            }
            // A link is never followed out of the download; a FIFO is never opened.
            const auto st = lstatPath(path);
            if (!st || !S_ISREG(st->st_mode)) continue;
            if (sorting::readTagsOfFile(path)) return true;
        }
        // Name order, depth first: the first subfolder is looked at next.
        pending.insert(pending.end(), below.rbegin(), below.rend());
    }
    return false;
}

Result<PieceDecision> decidePiece(const std::string& journal, const std::string& directory,
                                  const EventFields& event, const sorting::Settings& settings) {
    PieceDecision decision;
    if (holdsAudio(directory)) return decision;
    // The journal is a file: a line may name an album of another library, or be made up.
    decision.joinInto = TRY(findFiledAlbumOfParent(
        journal, event.username, event.remoteDirectoryName, [&](const std::string& album) {
            return sorting::liesBelowRoot(album, settings.libraryRoot);
        }));
    decision.waits = !decision.joinInto;
    return decision;
}

Result<std::vector<WaitingRun>> waitingPieces(const std::string& journal,
                                              const std::string& directory,
                                              const EventFields& event,
                                              const sorting::Settings& settings,
                                              const std::optional<std::string>& downloadsFolder) {
    std::vector<WaitingRun> found =
        TRY(findWaitingRunsBelow(journal, event.username, event.remoteDirectoryName));
    // The journal is a file: a line may name a directory that no event ever did.
    const std::optional<std::string> folder =
        downloadsFolder
            ? std::optional(absoluteLexically(*downloadsFolder, currentDirectory().value_or("/")))
            : std::nullopt;
    const auto isDownload = [&](const std::string& piece) {
        if (folder) return sorting::liesBelow(piece, *folder);
        return piece.starts_with('/') && !sorting::liesBelow(piece, settings.libraryRoot) &&
               cleanLexically(piece) != cleanLexically(settings.libraryRoot);
    };
    std::vector<WaitingRun> pieces;
    for (WaitingRun& run : found) {
        const std::string& piece = run.directory;
        if (piece == directory || !isDownload(piece)) continue;
        const auto st = lstatPath(piece);
        if (!st || !S_ISDIR(st->st_mode) || holdsAudio(piece)) continue;
        pieces.push_back(std::move(run));
    }
    return pieces;
}

}  // namespace shelver::driver
