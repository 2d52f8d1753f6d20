/*
 * Escapes text one decoded character at a time for display between quotes, and tells whether a
 * text can stand between back quotes unchanged.
 */
#include "templates/quoting.h"

#include <array>
#include <utility>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver::templates {

void appendEscapedChar(std::string& out, char32_t cp, char quote, QuoteRange range) {
    // The cast keeps a negative char from turning into a huge code point in the comparison. Only
    // the quote in use is escaped: with a single quote, a double quote stays bare.
    if (cp == static_cast<unsigned char>(quote) || cp == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(cp));
        return;
    }
    if (unicode::isPrint(cp) && (range == QuoteRange::kPrintable || cp < 0x80)) {
        appendUtf8(out, cp);
        return;
    }
    appendCodePointEscape(out, cp);
}

void appendQuotedAscii(std::string& out, std::string_view s) {
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        const Utf8Char c = decodeUtf8(s, i);
        if (c.valid) {
            appendEscapedChar(out, c.cp, '"', QuoteRange::kAscii);
        } else {
            // Bytes that do not decode are written by value, not as a replacement character, so
            // the original byte stays visible.
            appendByteEscape(out, static_cast<unsigned char>(s[i]));
        }
        i += c.length;
    }
    out.push_back('"');
}

// An empty text passes, as the loop finds nothing to refuse.
bool canBackquote(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const Utf8Char c = decodeUtf8(s, i);
        if (!c.valid || c.cp == 0xFEFF || c.cp == '`' || c.cp == 0x7F) return false;
        if (c.cp < ' ' && c.cp != '\t') return false;
        i += c.length;
    }
    return true;
}

}  // namespace shelver::templates
