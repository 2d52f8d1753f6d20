// JSON string literals of byte strings that need not be UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace shelver {

// What a document's readers need: a byte that does not begin a well-formed sequence
// becomes U+FFFD and the usual controls take their short escapes (for people reading a
// preview), or it becomes the lone surrogate U+DC00 + byte and every control takes \u00XX
// (for programs that must get the original bytes back from a record).
enum class JsonBytes { kReplaced, kRecoverable };

// Appends bytes as a JSON string literal, quotation marks included. Quotation marks,
// backslashes and control characters (DEL included) are escaped; all else is copied.
void appendJsonString(std::string& out, std::string_view bytes, JsonBytes style);

}  // namespace shelver
