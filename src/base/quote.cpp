#include "base/quote.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kHex[(value >> shift) & 0xF]);
    }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text, i);
        if (!c.valid) {
            out.append("\\x");
            appendHex(out, static_cast<unsigned char>(text[i]), 2);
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
            switch (cp) {
                case '\a':
                    out.append("\\a");
                    break;
                case '\b':
                    out.append("\\b");
                    break;
                case '\f':
                    out.append("\\f");
                    break;
                case '\n':
                    out.append("\\n");
                    break;
                case '\r':
                    out.append("\\r");
                    break;
                case '\t':
                    out.append("\\t");
                    break;
                case '\v':
                    out.append("\\v");
                    break;
                default:
                    if (cp < ' ' || cp == 0x7F) {
                        out.append("\\x");
                        appendHex(out, cp, 2);
                    } else if (cp < 0x10000) {
                        out.append("\\u");
                        appendHex(out, cp, 4);
                    } else {
                        out.append("\\U");
                        appendHex(out, cp, 8);
                    }
            }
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
