#include "templates/functions.h"

#include <array>
#include <utility>

namespace shelver::templates {

namespace {

constexpr std::array<std::pair<std::string_view, Builtin>, 19> kBuiltins{{
    {"and", Builtin::kAnd},
    {"call", Builtin::kCall},
    {"eq", Builtin::kEq},
    {"ge", Builtin::kGe},
    {"gt", Builtin::kGt},
    {"html", Builtin::kHtml},
    {"index", Builtin::kIndex},
    {"js", Builtin::kJs},
    {"le", Builtin::kLe},
    {"len", Builtin::kLen},
    {"lt", Builtin::kLt},
    {"ne", Builtin::kNe},
    {"not", Builtin::kNot},
    {"or", Builtin::kOr},
    {"print", Builtin::kPrint},
    {"printf", Builtin::kPrintf},
    {"println", Builtin::kPrintln},
    {"slice", Builtin::kSlice},
    {"urlquery", Builtin::kUrlquery},
}};

}  // namespace

std::optional<Builtin> findBuiltin(std::string_view name) {
    for (const auto& [n, f] : kBuiltins) {
        if (n == name) return f;
    }
    return std::nullopt;
}

std::string_view builtinName(Builtin f) {
    for (const auto& [n, b] : kBuiltins) {
        if (b == f) return n;
    }
    return "?";
}

// Placeholder until the functions land.
Result<Value> callBuiltin(Builtin f, std::span<const Value>) {
    return fail("error calling " + std::string(builtinName(f)) + ": not implemented");
}

}  // namespace shelver::templates
