#include "base/path.h"

#include <vector>

namespace shelver {

namespace {

// True when cleaning would give `path` back: no empty, "." or ".." element and no trailing
// '/'. Nearly every path the planner asks about is so, and is then only copied.
bool isLexicallyClean(std::string_view path) {
    if (path.empty()) return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    // Without "//" and without an element that starts with '.', there is nothing to clean.
    if (path.find("//") != std::string_view::npos) return false;
    if (path.front() != '.' && path.find("/.") == std::string_view::npos) return true;
    for (size_t start = path.front() == '/' ? 1 : 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string cleanLexically(std::string_view path) {
    // A directory's path is often given with its trailing '/': only that goes.
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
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

std::string absoluteLexically(std::string_view path, std::string_view workingDirectory) {
    if (path.empty()) return {};
    if (path.front() == '/') return cleanLexically(path);
    std::string joined(workingDirectory);
    joined.push_back('/');
    joined.append(path);
    return cleanLexically(joined);
}

std::string pathJoin(std::initializer_list<std::string_view> elements) {
    std::string joined;
    bool any = false;
    for (std::string_view e : elements) {
        if (e.empty()) continue;
        if (any) joined.push_back('/');
        joined.append(e);
        any = true;
    }
    if (!any) return {};
    return cleanLexically(joined);
}

std::string_view ownName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view directoryPart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view parentPath(std::string_view path) {
    const std::string_view directory = directoryPart(path);
    return directory.size() <= 1 ? directory : directory.substr(0, directory.size() - 1);
}

std::string_view lastElementName(std::string_view path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    return ownName(path.substr(0, end));
}

bool isWithin(std::string_view path, std::string_view prefix) {
    if (prefix.empty() || !path.starts_with(prefix)) return false;
    return path.size() == prefix.size() || prefix == "/" || path[prefix.size()] == '/';
}

}  // namespace shelver
