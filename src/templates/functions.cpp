/*
 * Implements the built-in functions of the templates and the table that describes them. A caller
 * turns a name into a Builtin with findBuiltin and passes it with the arguments to callBuiltin,
 * which checks their number against the table, runs the matching call function and puts the
 * function's name in front of an error. The call functions read args[0] and args[1] without
 * checking, so they rely on that count check and must be reached through callBuiltin. They keep no
 * state between calls.
 */
#include "templates/functions.h"

#include <array>
#include <string>

#include "base/hex.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "templates/format.h"

namespace shelver::templates {

namespace {

using Args = std::span<const Value>;
using Impl = Result<Value> (*)(Args);

// Stands in maxArgs for no upper limit; it is negative so that it cannot equal a real count.
constexpr int kVariadic = -1;

// What a function returns when it fails: its own reason, which callBuiltin frames.
std::unexpected<Error> reason(std::string text) {
    return fail(std::move(text));
}

// Builds the result in place (a moved Value temporary trips g++ 12's
// maybe-uninitialized analysis).
template <typename T>
Result<Value> yield(T&& v) {
    // v must match one alternative of Value exactly enough for the variant to choose it, which is
    // why callLen casts its size to int64_t first.
    return Result<Value>(std::in_place, std::forward<T>(v));
}

// ---- comparisons ----

// The kinds that comparisons tell apart, in the order of the Value alternatives.
enum class Kind { kNil, kBool, kInt, kFloat, kText, kRecord };

// The cast takes the variant index as the enumerator, so Kind and the alternatives of Value must
// keep the same order. Changing only one of them would still compile but make comparisons read the
// wrong kind.
Kind kindOf(const Value& v) {
    return static_cast<Kind>(v.index());
}

constexpr std::string_view kBadComparison = "incompatible types for comparison";
constexpr std::string_view kBadComparisonType = "invalid type for comparison";
constexpr std::string_view kNoComparison = "missing argument for comparison";

// a == b for two values of one kind; records are not basic values.
Result<bool> equalSameKind(const Value& a, const Value& b) {
    // std::get throws when the variant holds another alternative, so the caller must have made
    // sure that both kinds are equal.
    switch (kindOf(a)) {
        case Kind::kNil:
            // Nil carries no content, so two nils are equal.
            return true;
        case Kind::kBool:
            return std::get<bool>(a) == std::get<bool>(b);
        case Kind::kInt:
            return std::get<int64_t>(a) == std::get<int64_t>(b);
        case Kind::kFloat:
            return std::get<double>(a) == std::get<double>(b);
        case Kind::kText:
            return std::get<std::string>(a) == std::get<std::string>(b);
        case Kind::kRecord:
            return reason(std::string(kBadComparisonType));
    }
    return false;
}

Result<bool> isEqual(const Value& a, const Value& b) {
    if (kindOf(a) != kindOf(b)) {
        // nil differs from every other value; other kinds do not mix.
        if (kindOf(a) == Kind::kNil || kindOf(b) == Kind::kNil) return false;
        // No conversion takes place: the integer 1 and the float 1.0 are an error here, not equal.
        return reason(std::string(kBadComparison));
    }
    return equalSameKind(a, b);
}

Result<bool> isLess(const Value& a, const Value& b) {
    // Booleans are let through so that a boolean against an integer reports incompatible types.
    // Two booleans get past both checks and fail after the switch as an invalid type.
    const auto ordered = [](Kind k) {
        return k == Kind::kBool || k == Kind::kInt || k == Kind::kFloat || k == Kind::kText;
    };
    if (!ordered(kindOf(a)) || !ordered(kindOf(b))) return reason(std::string(kBadComparisonType));
    if (kindOf(a) != kindOf(b)) return reason(std::string(kBadComparison));
    switch (kindOf(a)) {
        case Kind::kInt:
            return std::get<int64_t>(a) < std::get<int64_t>(b);
        case Kind::kFloat:
            return std::get<double>(a) < std::get<double>(b);
        case Kind::kText:
            // Compares byte by byte without regard to language, so "Z" comes before "a".
            return std::get<std::string>(a) < std::get<std::string>(b);
        case Kind::kNil:
        case Kind::kBool:
        case Kind::kRecord:
            break;
    }
    return reason(std::string(kBadComparisonType));  // booleans only compare for equality
}

Result<Value> callEq(Args args) {
    // The table lets a single argument through, so this more precise message appears instead of
    // the one about the number of arguments.
    if (args.size() < 2) return reason(std::string(kNoComparison));
    for (size_t i = 1; i < args.size(); ++i) {
        // Stops at the first match, so a later argument of another kind goes unnoticed: eq 1 1 "x"
        // is true, while eq 1 "x" 1 fails.
        if (TRY(isEqual(args[0], args[i]))) return yield(true);
    }
    return yield(false);
}

Result<Value> callNe(Args args) {
    // Different kinds are an error here as well, not simply true; only nil may be compared with
    // another kind.
    return yield(!TRY(isEqual(args[0], args[1])));
}
Result<Value> callLt(Args args) {
    return yield(TRY(isLess(args[0], args[1])));
}
Result<Value> callGe(Args args) {
    return yield(!TRY(isLess(args[0], args[1])));
}

// isLess goes first and rejects nil, booleans, records and mixed kinds, so isEqual sees only two
// values of one ordered kind. For 2 and 2 the first step says no and the second yes.
Result<bool> isLessOrEqual(const Value& a, const Value& b) {
    if (TRY(isLess(a, b))) return true;
    return isEqual(a, b);
}

Result<Value> callLe(Args args) {
    return yield(TRY(isLessOrEqual(args[0], args[1])));
}
Result<Value> callGt(Args args) {
    // Greater is the negation of less or equal, so it accepts the same kinds and gives the same
    // errors: 3 and 2 are neither less nor equal, hence true.
    return yield(!TRY(isLessOrEqual(args[0], args[1])));
}

// ---- logic ----

// The executor evaluates and/or lazily; these serve a caller that has all values.
Result<Value> callAnd(Args args) {
    // Gives back the first value that does not count as true, as it is and not as a boolean. The
    // last one is returned untested, since it decides the result either way. There must be at
    // least one argument, or size() - 1 would wrap around.
    for (const Value& v : args.first(args.size() - 1)) {
        if (!isTrue(v)) return v;
    }
    return args.back();
}

Result<Value> callOr(Args args) {
    // The mirror image of callAnd: the first true value wins, else the last one is returned
    // whatever it is. It has the same need for at least one argument.
    for (const Value& v : args.first(args.size() - 1)) {
        if (isTrue(v)) return v;
    }
    return args.back();
}

Result<Value> callNot(Args args) {
    return yield(!isTrue(args[0]));
}

// ---- texts and indexes ----

Result<Value> callLen(Args args) {
    if (const auto* s = std::get_if<std::string>(&args[0])) {
        // Counts bytes, not characters, so "é" has length 2. That matches the positions used by
        // index and slice.
        return yield(static_cast<int64_t>(s->size()));
    }
    if (std::holds_alternative<Nil>(args[0])) return reason("len of nil");
    return reason("len of type " + std::string(typeName(args[0])));
}

// An index into something of the given length; limit is the largest index allowed.
Result<size_t> indexArg(const Value& index, size_t limit) {
    if (std::holds_alternative<Nil>(index)) return reason("cannot index slice/array with nil");
    const auto* n = std::get_if<int64_t>(&index);
    if (n == nullptr) {
        return reason("cannot index slice/array with type " + std::string(typeName(index)));
    }
    // The sign is tested first. A negative number cast to unsigned would become a huge one, and
    // the cast is only meaningful for the rest.
    if (*n < 0 || static_cast<uint64_t>(*n) > limit) {
        return reason("index out of range: " + std::to_string(*n));
    }
    return static_cast<size_t>(*n);
}

Result<Value> callIndex(Args args) {
    // Starts with the item itself, so without any index it is returned unchanged. Each index then
    // applies to the result of the one before.
    Value item = args[0];
    if (std::holds_alternative<Nil>(item)) return reason("index of untyped nil");
    for (const Value& index : args.subspan(1)) {
        // Fetched anew in each round, because the assignment at the end replaces what s points
        // into. After one index the item is an integer, so a second index fails with "can't index
        // item".
        const auto* s = std::get_if<std::string>(&item);
        if (s == nullptr) {
            return reason("can't index item of type " + std::string(typeName(item)));
        }
        // The position equal to the length holds no byte.
        const size_t i = TRY(indexArg(index, s->empty() ? 0 : s->size() - 1));
        if (s->empty()) return reason("index out of range: " + std::to_string(i));
        // The result is the byte's number: index "abc" 1 gives 98. Going through unsigned char
        // keeps bytes from 0x80 up positive where char is signed.
        item = Value{static_cast<int64_t>(static_cast<unsigned char>((*s)[i]))};
    }
    return item;
}

Result<Value> callSlice(Args args) {
    const Value& item = args[0];
    if (std::holds_alternative<Nil>(item)) return reason("slice of untyped nil");
    const Args indexes = args.subspan(1);
    // This check and the one for three indexes below leave at most two, which is what the bounds
    // array can hold.
    if (indexes.size() > 3)
        return reason("too many slice indexes: " + std::to_string(indexes.size()));
    const auto* s = std::get_if<std::string>(&item);
    if (s == nullptr) return reason("can't slice item of type " + std::string(typeName(item)));
    if (indexes.size() == 3) return reason("cannot 3-index slice a string");
    // Defaults to the whole text, and each index given replaces one bound: slice "abcdef" 2 gives
    // "cdef", and slice "abcdef" 1 3 gives "bc". Bounds are byte positions, so a cut may split a
    // multi-byte character.
    std::array<size_t, 2> bounds{0, s->size()};
    for (size_t k = 0; k < indexes.size(); ++k) bounds[k] = TRY(indexArg(indexes[k], s->size()));
    // Without this the unsigned subtraction below would wrap, and substr would return the rest of
    // the text instead of an error.
    if (bounds[0] > bounds[1]) {
        return reason("invalid slice index: " + std::to_string(bounds[0]) + " > " +
                      std::to_string(bounds[1]));
    }
    return yield(s->substr(bounds[0], bounds[1] - bounds[0]));
}

// ---- printing ----

Result<Value> callPrint(Args args) {
    std::string out;
    appendPrint(out, args);
    return yield(std::move(out));
}

Result<Value> callPrintln(Args args) {
    std::string out;
    appendPrintln(out, args);
    return yield(std::move(out));
}

Result<Value> callPrintf(Args args) {
    const auto* format = std::get_if<std::string>(&args[0]);
    if (format == nullptr) {
        return reason("wrong type for value; expected string; got " +
                      std::string(typeName(args[0])));
    }
    std::string out;
    // The format itself is not one of the values to print, so an index [1] in it means the
    // argument right after it.
    appendPrintf(out, *format, args.subspan(1));
    return yield(std::move(out));
}

// ---- escaping ----

// A single text is used as it is; anything else is joined as print joins it.
std::string argumentText(Args args) {
    if (args.size() == 1) {
        if (const auto* s = std::get_if<std::string>(&args[0])) return *s;
    }
    std::string out;
    appendPrint(out, args);
    return out;
}

Result<Value> callHtml(Args args) {
    const std::string text = argumentText(args);
    std::string out;
    out.reserve(text.size());
    // Works byte by byte, which is enough because the special characters are ASCII and no byte of
    // a multi-byte UTF-8 character is. Each input byte is looked at once, so the & of an entity
    // just written is not escaped again, but a second call on the result would do so.
    for (char c : text) {
        switch (c) {
            case '\0':
                // HTML does not allow a NUL character, so it is replaced rather than escaped.
                appendUtf8(out, kReplacementChar);
                break;
            case '"':
                out.append("&#34;");
                break;
            case '\'':
                out.append("&#39;");
                break;
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            default:
                out.push_back(c);
                break;
        }
    }
    return yield(std::move(out));
}

void appendUnicodeEscape(std::string& out, char32_t cp) {
    out.append("\\u");
    appendHex(out, cp, hexWidth(cp, 4), HexCase::kUpper);
}

Result<Value> callJs(Args args) {
    const std::string text = argumentText(args);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Decodes whole characters, unlike callHtml, because the choice below depends on whether a
        // character is printable and valid.
        const Utf8Char c = decodeUtf8(text, i);
        const char32_t cp = c.cp;
        switch (cp) {
            case '\\':
                out.append("\\\\");
                break;
            case '\'':
                out.append("\\'");
                break;
            case '"':
                out.append("\\\"");
                break;
            case '<':
                out.append("\\u003C");
                break;
            case '>':
                out.append("\\u003E");
                break;
            case '&':
                out.append("\\u0026");
                break;
            case '=':
                out.append("\\u003D");
                break;
            default:
                if (cp < ' ') {
                    appendUnicodeEscape(out, cp);
                } else if (cp < 0x80 || (c.valid && unicode::isPrint(cp))) {
                    // Copies the original bytes of the character rather than encoding it again.
                    out.append(text, i, c.length);
                } else {
                    // A byte that is no character becomes the replacement character.
                    appendUnicodeEscape(out, c.valid ? cp : kReplacementChar);
                }
                break;
        }
        i += c.length;
    }
    return yield(std::move(out));
}

Result<Value> callUrlquery(Args args) {
    const std::string text = argumentText(args);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // These are the unreserved characters of URLs. Everything else is encoded per byte, so "é"
        // becomes %C3%A9.
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '_' || b == '.' || b == '~';
        if (plain) {
            out.push_back(c);
        } else if (b == ' ') {
            // A real plus sign is not in the plain set and becomes %2B, so the two stay distinct:
            // "a b+c" gives a+b%2Bc.
            out.push_back('+');
        } else {
            out.push_back('%');
            appendHex(out, b, 2, HexCase::kUpper);
        }
    }
    return yield(std::move(out));
}

// ---- call ----

// No value of this system is a function, so every call fails.
Result<Value> callCall(Args args) {
    // nil is told apart only to give a clearer message; it has no type worth naming.
    if (std::holds_alternative<Nil>(args[0])) return reason("call of nil");
    return reason("non-function of type " + std::string(typeName(args[0])));
}

// One row of the table. maxArgs must be either kVariadic or equal to minArgs, because callBuiltin
// compares a fixed count with minArgs alone. minArgs must cover each argument that impl reads
// without a check.
struct BuiltinInfo {
    std::string_view name;
    Builtin id;
    int minArgs;
    int maxArgs;  // kVariadic: no upper bound
    Impl impl;
};

// Sorted by name.
constexpr std::array<BuiltinInfo, 19> kBuiltins{{
    {"and", Builtin::kAnd, 1, kVariadic, callAnd},
    {"call", Builtin::kCall, 1, kVariadic, callCall},
    {"eq", Builtin::kEq, 1, kVariadic, callEq},
    {"ge", Builtin::kGe, 2, 2, callGe},
    {"gt", Builtin::kGt, 2, 2, callGt},
    {"html", Builtin::kHtml, 0, kVariadic, callHtml},
    {"index", Builtin::kIndex, 1, kVariadic, callIndex},
    {"js", Builtin::kJs, 0, kVariadic, callJs},
    {"le", Builtin::kLe, 2, 2, callLe},
    {"len", Builtin::kLen, 1, 1, callLen},
    {"lt", Builtin::kLt, 2, 2, callLt},
    {"ne", Builtin::kNe, 2, 2, callNe},
    {"not", Builtin::kNot, 1, 1, callNot},
    {"or", Builtin::kOr, 1, kVariadic, callOr},
    {"print", Builtin::kPrint, 0, kVariadic, callPrint},
    {"printf", Builtin::kPrintf, 1, kVariadic, callPrintf},
    {"println", Builtin::kPrintln, 0, kVariadic, callPrintln},
    {"slice", Builtin::kSlice, 1, kVariadic, callSlice},
    {"urlquery", Builtin::kUrlquery, 0, kVariadic, callUrlquery},
}};

// Searches by id, so the order of the rows does not need to follow the enumerators. A new
// enumerator needs a row, or it would be handled as the first one.
const BuiltinInfo& infoOf(Builtin f) {
    for (const BuiltinInfo& b : kBuiltins) {
        if (b.id == f) return b;
    }
    return kBuiltins.front();  // every enumerator has an entry
}

}  // namespace

std::optional<Builtin> findBuiltin(std::string_view name) {
    // The match is exact and case-sensitive. An unknown name gives nullopt, and it is up to the
    // caller to report it.
    for (const BuiltinInfo& b : kBuiltins) {
        if (b.name == name) return b.id;
    }
    return std::nullopt;
}

std::string_view builtinName(Builtin f) {
    return infoOf(f).name;
}

Result<Value> callBuiltin(Builtin f, std::span<const Value> args) {
    const BuiltinInfo& b = infoOf(f);
    const int got = static_cast<int>(args.size());
    // Has to come before the call, as the functions index their arguments freely. For example, len
    // with two arguments gives "wrong number of args for len: want 1 got 2", and index with none
    // asks for "at least 1".
    if (b.maxArgs == kVariadic ? got < b.minArgs : got != b.minArgs) {
        return fail("wrong number of args for " + std::string(b.name) + ": want " +
                        (b.maxArgs == kVariadic ? "at least " : "") + std::to_string(b.minArgs) +
                        " got " + std::to_string(got),
                    ErrorKind::kArgCount);
    }
    Result<Value> result = b.impl(args);
    if (!result) {
        // Only the message is carried over into the new error. kArgCount is set above alone, so a
        // caller can tell a wrong count from a function that ran and failed.
        return fail("error calling " + std::string(b.name) + ": " + result.error().message);
    }
    return result;
}

}  // namespace shelver::templates
