#include "sorting/roots.h"

#include "base/path.h"
#include "base/sys.h"
#include "placement/clean.h"

namespace shelver::sorting {

namespace {

// The absolute path with symbolic links, "." and ".." resolved as far as the path
// exists; the part that does not exist yet is joined on lexically. None when not
// even the working directory resolves.
std::optional<std::string> resolvedAsFarAsItExists(const std::string& path) {
    std::string existing = path.empty() ? "." : path;
    std::string rest;
    for (;;) {
        if (const auto resolved = resolvePath(existing)) {
            return cleanLexically(rest.empty() ? *resolved : *resolved + "/" + rest);
        }
        while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
        if (existing == "/" || existing == ".") return std::nullopt;
        const size_t slash = existing.rfind('/');
        const std::string name = slash == std::string::npos ? existing : existing.substr(slash + 1);
        rest = rest.empty() ? name : name + "/" + rest;
        existing = slash == std::string::npos ? "." : slash == 0 ? "/" : existing.substr(0, slash);
    }
}

}  // namespace

Status refuseRootsAsDownload(const std::string& directory, const Settings& settings) {
    // A download that does not exist is left to the listing to report.
    const auto download = resolvePath(directory);
    if (!download) return {};
    const std::pair<const char*, const std::string*> roots[] = {
        {"LIBRARY_ROOT", &settings.libraryRoot},
        {"LIBRARY_NOTAGS_ROOT", &settings.notagsRoot},
    };
    for (const auto& [name, root] : roots) {
        // Destinations are cleaned whole, root included: the cleaned root is where they go.
        const auto resolved = resolvedAsFarAsItExists(placement::cleanPath(*root));
        if (!resolved || !isWithin(*resolved, *download)) continue;
        return fail("download directory " + directory +
                    (*resolved == *download ? " is " : " contains ") + name + " " + *root);
    }
    return {};
}

bool liesBelow(const std::string& path, const std::string& folder) {
    if (!path.starts_with('/') || !folder.starts_with('/')) return false;
    const std::string cleanRoot = cleanLexically(folder);
    const std::string clean = cleanLexically(path);
    if (clean == cleanRoot || !isWithin(clean, cleanRoot)) return false;
    // A folder not made yet holds nothing a link could lead out through.
    if (!lstatPath(cleanRoot)) return true;
    // The deepest part below the folder that is there, a link in it not followed.
    std::string existing = cleanRoot;
    size_t rest = cleanRoot == "/" ? 1 : cleanRoot.size() + 1;
    while (rest < clean.size()) {
        size_t end = clean.find('/', rest);
        if (end == std::string::npos) end = clean.size();
        std::string next = clean.substr(0, end);
        if (!lstatPath(next)) break;
        existing = std::move(next);
        rest = end + 1;
    }
    if (existing == cleanRoot) return true;
    // A link that leads nowhere, or round in a loop, is no way below the folder either.
    const auto resolvedRoot = resolvePath(cleanRoot);
    const auto resolved = resolvePath(existing);
    if (!resolvedRoot || !resolved) return false;
    const std::string whole =
        rest < clean.size() ? *resolved + "/" + clean.substr(rest) : *resolved;
    return whole != *resolvedRoot && isWithin(whole, *resolvedRoot);
}

bool liesBelowRoot(const std::string& path, const std::string& root) {
    return liesBelow(placement::cleanPath(path), placement::cleanPath(root));
}

}  // namespace shelver::sorting
