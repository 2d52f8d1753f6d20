// A small JSON (RFC 8259) decoder that fills the fields of one flat record by key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace shelver::control {

// Arrays and objects nest no deeper than this: a flat record needs one level, and the
// bound keeps the recursive walk far from the native stack's end.
inline constexpr int kMaxJsonDepth = 512;

// A field that only informs: it takes a string as it is or a number as written, and
// any other value leaves it alone without an error.
struct LooseText {
    std::string* text;
};

// One field of the record: its key and where a decoded value goes. An int64_t field
// takes a JSON number written as an integer in the signed 64-bit range, a string field
// a JSON string.
struct JsonField {
    std::string_view key;
    std::variant<int64_t*, std::string*, LooseText> target;
};

// Decodes text, which must be exactly one JSON value with optional space, tab, LF or CR
// around it. An object fills the fields: each key goes to the field of the same key,
// else to one equal under simple case folding; other keys are skipped, a later
// duplicate wins, and a null member leaves its field alone. A top-level null sets
// nothing; any other top-level value is a type error. Strings come out as well-formed
// UTF-8: unpaired surrogate escapes and ill-formed bytes become U+FFFD.
//
// The whole text is read before anything is reported: a syntax error anywhere wins, and
// otherwise the first type error is returned. On any error no field is changed.
Status decodeJsonRecord(std::string_view text, std::span<const JsonField> fields);

// The kind of the one JSON value that text holds, as messages name it ("object", "null",
// "string", "number", "boolean", "array"), or the syntax error decodeJsonRecord gives.
Result<std::string_view> jsonValueKind(std::string_view text);

}  // namespace shelver::control
