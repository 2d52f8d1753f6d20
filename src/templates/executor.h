// Runs a parsed template on a value, appending its output to a text buffer.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "templates/parse_tree.h"
#include "templates/value.h"

namespace shelver::templates {

// Templates invoked through template or block nest at most this deep.
inline constexpr int kMaxTemplateDepth = 100000;

// Bounds the time and memory of one execution, which loops (a range over a large
// number) and recursion (a template invoking itself twice) could otherwise make
// unbounded: each step of execution weighs kStepWork, each byte copied or written one.
inline constexpr uint64_t kStepWork = 64;
inline constexpr uint64_t kMaxExecutionWork = uint64_t{1} << 26;

// Executes the template named t.name. Errors read
// "NAME: template: line LINE, column COL: at <ELEMENT>: description",
// with "in template \"SUB\" " before "at" inside a template the text defines.
Status executeParsed(const ParsedTemplate& t, const Value& data, std::string& out);

}  // namespace shelver::templates
