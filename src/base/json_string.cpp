/*
 * Walks the bytes one decoded character at a time and picks an escape or a plain copy for each.
 * The style matters only for ill-formed bytes and control characters; quotation marks, backslashes
 * and other text come out the same in both.
 */
#include "base/json_string.h"

#include "base/hex.h"
#include "base/utf8.h"

namespace shelver {

namespace {

// The short escape of a control character, or nullptr where it has none.
const char* shortEscape(char32_t cp) {
    switch (cp) {
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view bytes, JsonBytes style) {
    out += '"';
    for (size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = decodeUtf8(bytes, pos);
        const std::string_view raw = bytes.substr(pos, c.length);
        pos += c.length;
        if (!c.valid) {
            if (style == JsonBytes::kReplaced) {
                out += "\\ufffd";
            } else {
                out += "\\udc";
                appendHex(out, static_cast<unsigned char>(raw.front()), 2, HexCase::kLower);
            }
        } else if (c.cp == '"' || c.cp == '\\') {
            out += '\\';
            out += raw;
        } else if (c.cp < 0x20 || c.cp == 0x7f) {
            const char* escape = style == JsonBytes::kReplaced ? shortEscape(c.cp) : nullptr;
            if (escape != nullptr) {
                out += escape;
            } else {
                out += "\\u00";
                appendHex(out, c.cp, 2, HexCase::kLower);
            }
        } else {
            out += raw;
        }
    }
    out += '"';
}

}  // namespace shelver
