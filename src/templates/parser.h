// Builds the parse tree of a template text, with the templates the text defines.
#pragma once

#include <string_view>

#include "base/error.h"
#include "templates/parse_tree.h"

namespace shelver::templates {

// Parentheses and control structures nest at most this deep; deeper text is refused
// before the recursive descent could exhaust the stack.
inline constexpr int kMaxExprDepth = 10000;

// Fills t (whose name and text are set) from its text. Errors read
// "NAME: template: line LINE: description".
Status parseInto(ParsedTemplate& t);

// An upper bound of the nesting that parsing text can reach, found by a quick scan.
size_t nestingBound(std::string_view text);

}  // namespace shelver::templates
