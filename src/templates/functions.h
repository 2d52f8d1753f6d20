// The nineteen predefined template functions.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "templates/value.h"

namespace shelver::templates {

enum class Builtin {
    kAnd,
    kOr,
    kNot,
    kEq,
    kNe,
    kLt,
    kLe,
    kGt,
    kGe,
    kLen,
    kIndex,
    kSlice,
    kPrint,
    kPrintf,
    kPrintln,
    kHtml,
    kJs,
    kUrlquery,
    kCall,
};

std::optional<Builtin> findBuiltin(std::string_view name);
std::string_view builtinName(Builtin f);

// Calls f on its evaluated arguments, the piped value last. The executor evaluates
// and/or lazily itself; here they take values already evaluated. The error is the
// whole description: "wrong number of args for NAME: want N got M" ("want at least N"
// for functions with a variable count) or "error calling NAME: REASON".
Result<Value> callBuiltin(Builtin f, std::span<const Value> args);

}  // namespace shelver::templates
