/*
 * Decodes text as UTF-8 one character at a time and appends either the original bytes or a
 * backslash escape to a string the caller owns. The loop in appendQuoted picks the form for each
 * character and leaves the hex and letter escapes to the two helpers; quoteText wraps it for
 * callers that want a new string. Output is only appended, so whatever the string already holds
 * stays in front.
 */
#include "base/quote.h"

#include "base/hex.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver {

void appendByteEscape(std::string& out, unsigned char byte) {
    out.append("\\x");
    appendHex(out, byte, 2, HexCase::kLower);
}

void appendCodePointEscape(std::string& out, char32_t cp) {
    switch (cp) {
        case '\a':
            out.append("\\a");
            return;
        case '\b':
            out.append("\\b");
            return;
        case '\f':
            out.append("\\f");
            return;
        case '\n':
            out.append("\\n");
            return;
        case '\r':
            out.append("\\r");
            return;
        case '\t':
            out.append("\\t");
            return;
        case '\v':
            out.append("\\v");
            return;
        default:
            break;
    }
    if (cp < ' ' || cp == 0x7F) {
        appendByteEscape(out, static_cast<unsigned char>(cp));
    } else if (cp < 0x10000) {
        out.append("\\u");
        appendHex(out, cp, 4, HexCase::kLower);
    } else {
        out.append("\\U");
        appendHex(out, cp, 8, HexCase::kLower);
    }
}

void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text, i);
        if (!c.valid) {
            // Only one byte is consumed, so decoding resumes at the very next one: the byte 0xFF
            // followed by "a" gives \xff and then a plain a.
            appendByteEscape(out, static_cast<unsigned char>(text[i]));
            i += 1;
            continue;
        }
        const char32_t cp = c.cp;
        if (cp == '"' || cp == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (unicode::isPrint(cp)) {
            out.append(text.substr(i, c.length));
        } else {
            appendCodePointEscape(out, cp);
        }
        i += c.length;
    }
    out.push_back('"');
}

std::string quoteText(std::string_view text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

}  // namespace shelver
