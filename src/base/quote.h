// Double-quoted, backslash-escaped rendering of a byte string (the %q form of messages).
#pragma once

#include <string>
#include <string_view>

namespace shelver {

// Escapes the quotation mark, the backslash and control characters (\a \b \f \n \r
// \t \v, else \xHH); bytes that are not well-formed UTF-8 as \xHH; other characters
// that do not print as \uHHHH or \UHHHHHHHH. Printable characters stay as they are.
std::string quoteText(std::string_view text);
void appendQuoted(std::string& out, std::string_view text);

}  // namespace shelver
