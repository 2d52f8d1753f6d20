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

// The escape of one character that is written escaped: \a \b \f \n \r \t \v, \xHH for
// other control characters, else \uHHHH or \UHHHHHHHH.
void appendCodePointEscape(std::string& out, char32_t cp);

// \xHH, the escape of one byte that is not part of well-formed UTF-8.
void appendByteEscape(std::string& out, unsigned char byte);

}  // namespace shelver
