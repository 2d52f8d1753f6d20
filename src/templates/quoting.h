// The quoted forms of printf's %q variants beyond the plain %q of a text.
#pragma once

#include <string>
#include <string_view>

namespace shelver::templates {

enum class QuoteRange {
    kPrintable,  // printable characters stay as they are
    kAscii,      // only printable ASCII stays; all else is escaped
};

// One character between quotes: the quote itself and the backslash get a backslash;
// characters outside range become \a \b \f \n \r \t \v, \xHH (other controls below
// space and DEL), \uHHHH or \UHHHHHHHH.
void appendEscapedChar(std::string& out, char32_t cp, char quote, QuoteRange range);

// A text in double quotes with everything outside printable ASCII escaped; bytes
// that are not well-formed UTF-8 as \xHH.
void appendQuotedAscii(std::string& out, std::string_view s);

// Whether s reads the same between back quotes: well-formed, no byte-order mark,
// no back quote and no control character but the tab.
bool canBackquote(std::string_view s);

}  // namespace shelver::templates
