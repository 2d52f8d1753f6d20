/*
 * Works out slskd's downloads folder from two settings, refuses a download directory that is or
 * contains that folder, and tidies up parents left empty below it. The refusal compares cleaned
 * path text first and asks the file system only when the text finds nothing. The tidying uses the
 * text to decide whether the download lay below the folder, then walks resolved paths upwards.
 */
#include "driver/slskd_folder.h"

#include <sys/stat.h>

#include "base/env.h"
#include "base/path.h"
#include "base/sys.h"

namespace shelver::driver {

namespace {

std::optional<std::string> nonEmpty(const std::optional<std::string>& value) {
    if (value && !value->empty()) return value;
    return std::nullopt;
}

// The absolute, lexically clean form of a path; a relative one is taken against the
// working directory.
std::string absoluteLexically(const std::string& path) {
    if (!path.empty() && path.front() == '/') return cleanLexically(path);
    auto cwd = currentDirectory();
    // Without a readable working directory, a relative path stays relative and is only cleaned.
    return cleanLexically(cwd ? *cwd + "/" + path : path);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder's resolved path, or one of its ancestors', is the download directory itself.
bool holdsByIdentity(const std::string& download, const std::string& folder) {
    const auto downloadStat = statPath(download);
    const auto resolved = resolvePath(folder);
    // A path that does not exist has no identity to compare, so the caller's lexical comparison
    // decides alone.
    if (!downloadStat || !resolved) return false;
    if (auto resolvedDownload = resolvePath(download)) {
        if (isWithin(*resolved, *resolvedDownload)) return true;
    }
    // Device and inode match even where a bind mount gives one directory two resolved paths. For
    // /srv/in the walk tests /srv/in, /srv and /, the root included, before it gives up.
    for (std::string at = *resolved;; at = std::string(parentPath(at))) {
        if (const auto st = statPath(at); st && sameFile(*st, *downloadStat)) return true;
        if (at == "/" || at.empty()) return false;
    }
}

}  // namespace

std::optional<std::string> slskdDownloadsFolder(const std::optional<std::string>& downloadsDir,
                                                const std::optional<std::string>& appDir) {
    if (auto folder = nonEmpty(downloadsDir)) return folder;
    if (auto app = nonEmpty(appDir)) return pathJoin({*app, "downloads"});
    return std::nullopt;
}

std::optional<std::string> slskdDownloadsFolder() {
    return slskdDownloadsFolder(getEnv("SLSKD_DOWNLOADS_DIR"), getEnv("SLSKD_APP_DIR"));
}

Status refuseSlskdFolderAsDownload(const std::string& download, const std::string& folder) {
    if (isWithin(absoluteLexically(folder), absoluteLexically(download)) ||
        holdsByIdentity(download, folder)) {
        return fail("the download directory " + download + " is slskd's downloads folder " +
                    folder +
                    " or lies above it: set slskd's \"subdirectory\" option for the script so "
                    "that each event names one download");
    }
    return {};
}

std::vector<std::string> removeEmptiedParents(const std::string& download,
                                              const std::string& folder) {
    std::vector<std::string> removed;
    const std::string top = absoluteLexically(folder);
    const std::string gone = absoluteLexically(download);
    if (gone == top || !isWithin(gone, top)) return removed;
    // The walk goes up resolved paths: a link on the way could lead the lexical parents out
    // of the folder, to directories that are none of the download's.
    const auto resolvedTop = resolvePath(top);
    // The download itself is already removed and can't be resolved, so its parent is. With folder
    // /d and download /d/u/album, the walk starts at /d/u and ends on reaching /d.
    const auto resolvedParent = resolvePath(std::string(parentPath(gone)));
    if (!resolvedTop || !resolvedParent) return removed;
    const auto topStat = statPath(*resolvedTop);
    if (!topStat) return removed;
    for (std::string at = *resolvedParent; at != *resolvedTop && isWithin(at, *resolvedTop);
         at = std::string(parentPath(at))) {
        const auto st = lstatPath(at);
        // lstat does not follow a link, so one put in a directory's place since the resolving ends
        // the walk.
        if (!st || !S_ISDIR(st->st_mode) || st->st_dev != topStat->st_dev) break;
        // A directory that stays keeps its own parents non-empty, so going further up would be
        // pointless.
        if (!removeEmptyDirectory(at)) break;
        removed.push_back(at);
    }
    return removed;
}

}  // namespace shelver::driver
