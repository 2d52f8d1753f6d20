#include "base/path.h"

#include <cstring>
#include <utility>
#include <vector>

namespace shelver {

namespace {

// True when cleaning would give `path` back: no empty, "." or ".." element and no trailing
// '/'. Nearly every path the planner asks about is so, and is then only copied.
bool isLexicallyClean(std::string_view path) {
    if (path.empty()) return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    const size_t n = path.size();
    // True when an element starting at `at` (below n, since the path does not end in '/')
    // is empty, "." or "..".
    const auto badElementAt = [&](size_t at) {
        if (path[at] == '/') return true;
        if (path[at] != '.') return false;
        if (at + 1 == n || path[at + 1] == '/') return true;
        return path[at + 1] == '.' && (at + 2 == n || path[at + 2] == '/');
    };
    if (path.front() != '/' && badElementAt(0)) return false;
    const char* const begin = path.data();
    for (const char* slash = begin;;) {
        slash = static_cast<const char*>(std::memchr(slash, '/', n - (slash - begin)));
        if (slash == nullptr) return true;
        ++slash;
        if (badElementAt(static_cast<size_t>(slash - begin))) return false;
    }
}

// The trailing '/' a directory's path is often given with goes; nothing else.
size_t trimmedSize(std::string_view path) {
    size_t size = path.size();
    while (size > 1 && path[size - 1] == '/') --size;
    return size;
}

// cleanLexically of a path built here: kept, without a copy, when it is clean already.
std::string cleanOwned(std::string&& path) {
    const size_t size = trimmedSize(path);
    if (isLexicallyClean(std::string_view(path).substr(0, size))) {
        path.resize(size);
        return std::move(path);
    }
    return cleanLexically(path);
}

}  // namespace

std::string cleanLexically(std::string_view path) {
    const std::string_view trimmed = path.substr(0, trimmedSize(path));
    if (isLexicallyClean(trimmed)) return std::string(trimmed);
    const bool rooted = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        const size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        const std::string_view element = path.substr(start, i - start);
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(element);
            }
            continue;
        }
        parts.push_back(element);
    }
    std::string out;
    if (rooted) out.push_back('/');
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out.push_back('/');
        out.append(parts[k]);
    }
    if (out.empty()) return std::string(1, '.');
    return out;
}

std::string_view cleanLexicallyView(std::string_view path, std::string& storage) {
    const std::string_view trimmed = path.substr(0, trimmedSize(path));
    if (isLexicallyClean(trimmed)) return trimmed;
    storage = cleanLexically(path);
    return storage;
}

std::string absoluteLexically(std::string_view path, std::string_view workingDirectory) {
    if (path.empty()) return {};
    if (path.front() == '/') return cleanLexically(path);
    std::string joined;
    joined.reserve(workingDirectory.size() + 1 + path.size());
    joined.append(workingDirectory);
    joined.push_back('/');
    joined.append(path);
    return cleanOwned(std::move(joined));
}

std::string pathJoin(std::initializer_list<std::string_view> elements) {
    size_t size = 0;
    for (std::string_view e : elements) size += e.size() + 1;
    std::string joined;
    joined.reserve(size);
    bool any = false;
    for (std::string_view e : elements) {
        if (e.empty()) continue;
        if (any) joined.push_back('/');
        joined.append(e);
        any = true;
    }
    if (!any) return {};
    return cleanOwned(std::move(joined));
}

namespace {

// The last '/' of `path`, npos when none; names are long and the library's search is
// faster than a loop over each byte.
size_t lastSlash(std::string_view path) {
    if (path.empty()) return std::string_view::npos;
    const void* slash = ::memrchr(path.data(), '/', path.size());
    return slash == nullptr ? std::string_view::npos
                            : static_cast<size_t>(static_cast<const char*>(slash) - path.data());
}

}  // namespace

std::string_view ownName(std::string_view path) {
    const size_t slash = lastSlash(path);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view directoryPart(std::string_view path) {
    const size_t slash = lastSlash(path);
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view parentPath(std::string_view path) {
    const std::string_view directory = directoryPart(path);
    // A lone "/" is kept as the root: "/a" gives "/", while "/a/b" gives "/a".
    return directory.size() <= 1 ? directory : directory.substr(0, directory.size() - 1);
}

std::string_view lastElementName(std::string_view path) {
    // A path of slashes only shrinks to nothing and gives an empty name.
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    return ownName(path.substr(0, end));
}

bool isWithin(std::string_view path, std::string_view prefix) {
    if (prefix.empty() || !path.starts_with(prefix)) return false;
    // The match must end at an element boundary: "/a/b" is within "/a" but "/ab" is not. The root
    // needs its own case because its slash is already part of the prefix.
    return path.size() == prefix.size() || prefix == "/" || path[prefix.size()] == '/';
}

}  // namespace shelver
