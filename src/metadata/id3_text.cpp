/*
 * Turns the stored bytes of ID3v2 frame texts into UTF-8 and cuts them at terminators and white
 * space. Splitting has to come before decoding: splitTerminated looks for terminators in the
 * stored encoding, and decodeFrameText erases every NUL, so no boundary is left afterwards.
 * Trimming expects UTF-8, hence decoded text. Nothing is kept between calls, and the views handed
 * back by splitting and trimming point into the caller's bytes, which must outlive them.
 */
#include "metadata/id3_text.h"

#include <algorithm>
#include <cstring>

#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver::metadata {

namespace {

enum class ByteOrder { kLittle, kBig };

constexpr uint8_t kLatin1 = 0;
constexpr uint8_t kUtf16WithMark = 1;
constexpr uint8_t kUtf16Big = 2;
constexpr uint8_t kUtf8 = 3;

bool isUtf16(uint8_t encoding) {
    return encoding == kUtf16WithMark || encoding == kUtf16Big;
}

uint8_t byteAt(std::string_view s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}

Result<std::string> decodeUtf16(std::string_view bytes, ByteOrder order) {
    if (bytes.size() % 2 != 0) return fail("UTF-16 text with an odd number of bytes");
    std::string out;
    // Enough for the worst case: a two-byte unit gives at most three UTF-8 bytes, and a four-byte
    // surrogate pair gives four.
    out.reserve(bytes.size() * 3 / 2);
    const size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t i) -> char32_t {
        const uint8_t a = byteAt(bytes, 2 * i);
        const uint8_t b = byteAt(bytes, 2 * i + 1);
        return order == ByteOrder::kBig ? char32_t(a) << 8 | b : char32_t(b) << 8 | a;
    };
    for (size_t i = 0; i < units; ++i) {
        const char32_t u = unitAt(i);
        if (u < 0x80) {  // nearly every character of a tag
            out.push_back(static_cast<char>(u));
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra increment consumes the low half.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner becomes one replacement character; the unit after it is
        // not consumed and is decoded on its own.
        if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacementChar);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Runs of ASCII, nearly every tag's whole text, are the same bytes in UTF-8.
    for (size_t i = 0; i < bytes.size();) {
        size_t ascii = i;
        while (ascii < bytes.size() && byteAt(bytes, ascii) < 0x80) ++ascii;
        out.append(bytes.substr(i, ascii - i));
        // A Latin-1 byte's value is its code point. Stepping past it here also guarantees progress
        // when the ASCII run was empty.
        if (ascii < bytes.size()) appendUtf8(out, byteAt(bytes, ascii++));
        i = ascii;
    }
    return out;
}

}  // namespace

Result<std::string> decodeFrameText(uint8_t encoding, std::string_view bytes) {
    std::string text;
    // The byte order check below reads two bytes unconditionally. A lone byte therefore yields
    // empty text, not the odd-length failure.
    if (isUtf16(encoding) && bytes.size() < 2) return text;
    switch (encoding) {
        case kUtf16WithMark: {
            // Stays in force when the text carries no mark; the first two bytes are then kept as
            // text.
            ByteOrder order = ByteOrder::kLittle;
            if (byteAt(bytes, 0) == 0xFE && byteAt(bytes, 1) == 0xFF) {
                order = ByteOrder::kBig;
                bytes.remove_prefix(2);
            } else if (byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xFE) {
                bytes.remove_prefix(2);
            }
            text = TRY(decodeUtf16(bytes, order));
            break;
        }
        case kUtf16Big:
            text = TRY(decodeUtf16(bytes, ByteOrder::kBig));
            break;
        case kUtf8:
            text.assign(bytes);
            break;
        case kLatin1:
        default:
            text = decodeLatin1(bytes);
            break;
    }
    // A NUL byte in UTF-8 is always U+0000: terminators and value separators go.
    std::erase(text, '\0');
    return text;
}

std::optional<Terminated> splitTerminated(uint8_t encoding, std::string_view bytes) {
    if (isUtf16(encoding)) {
        // Stepping by whole units keeps 01 00 00 41 (big-endian U+0100, "A") from being split at
        // its middle zeros. An odd last byte is never examined.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == '\0' && bytes[i + 1] == '\0') {
                return Terminated{bytes.substr(0, i), bytes.substr(i + 2)};
            }
        }
        return std::nullopt;
    }
    const size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    return Terminated{bytes.substr(0, nul), bytes.substr(nul + 1)};
}

std::string_view trimWhiteSpace(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char c = decodeUtf8(text, 0);
        if (!c.valid || !unicode::isWhiteSpace(c.cp)) break;
        text.remove_prefix(c.length);
    }
    while (!text.empty()) {
        // The last character begins at the last byte that is not a continuation byte.
        size_t start = text.size() - 1;
        // Stops after four bytes, the longest UTF-8 sequence, so a long run of stray continuation
        // bytes is not scanned to its start.
        while (start > 0 && text.size() - start < 4 && (byteAt(text, start) & 0xC0) == 0x80) {
            --start;
        }
        const Utf8Char c = decodeUtf8(text, start);
        // The character must end exactly at the text's end: for 20 80 the space decodes with
        // length 1, leaving a stray byte behind it, so trimming stops.
        if (!c.valid || start + c.length != text.size() || !unicode::isWhiteSpace(c.cp)) break;
        text.remove_suffix(c.length);
    }
    return text;
}

}  // namespace shelver::metadata
