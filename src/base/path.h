// Lexical path helpers: join with cleaning, and the own name of a path.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace shelver {

// Lexical cleaning: runs of '/' become one, "." elements go, ".." removes the
// element before it (dropped right after a leading '/', kept in a relative path),
// no trailing '/' except for "/" itself; a path that cleans to nothing gives ".".
std::string cleanLexically(std::string_view path);
// The same, as a view: of `path` itself when it is clean already (nearly always), else of
// `storage`, which then holds the cleaned text.
std::string_view cleanLexicallyView(std::string_view path, std::string& storage);

// `path` from the root: below `workingDirectory` (absolute) when relative, then cleaned
// lexically, so links are not followed and "a/.." is gone whatever "a" is. The empty path
// names nothing and stays empty.
std::string absoluteLexically(std::string_view path, std::string_view workingDirectory);

// The non-empty elements joined by '/', then cleaned; "" when all are empty.
std::string pathJoin(std::initializer_list<std::string_view> elements);

// The text after the last '/', or the whole text.
std::string_view ownName(std::string_view path);

// The directory part of a path, up to and including its last '/' ("" when it has none): the
// text a sibling's name is appended to.
std::string_view directoryPart(std::string_view path);

// The parent of a clean path: without its last element and that element's '/', "/" for an
// element right below the root, "" when there is no '/' at all.
std::string_view parentPath(std::string_view path);

// The own name of the last non-empty element: "/downloads/Album/" gives "Album".
std::string_view lastElementName(std::string_view path);

// True when the clean path `path` is `prefix` or lies below it; never for an empty `prefix`.
bool isWithin(std::string_view path, std::string_view prefix);

}  // namespace shelver
