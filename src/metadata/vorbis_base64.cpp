#include "metadata/vorbis_base64.h"

#include <array>
#include <cstdint>

namespace shelver::metadata {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotBase64 = -1;
constexpr int8_t kPad = -2;
constexpr int8_t kLineBreak = -3;

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    table.fill(kNotBase64);
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
    table['='] = kPad;
    table['\r'] = kLineBreak;
    table['\n'] = kLineBreak;
    return table;
}
constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;  // sextets of the current quantum
    int filled = 0;      // characters of the quantum seen, padding included
    int pads = 0;        // "=" seen; once one is seen only "=" may complete the quantum
    bool ended = false;  // a padded quantum closes the text
    for (const char c : text) {
        const int8_t v = kDecode[static_cast<unsigned char>(c)];
        if (v == kLineBreak) continue;
        if (v == kNotBase64 || ended) return std::nullopt;
        if (v == kPad) {
            if (filled < 2) return std::nullopt;  // "=" may stand only third or fourth
            ++pads;
        } else {
            if (pads > 0) return std::nullopt;
            group = group << 6 | static_cast<uint32_t>(v);
        }
        if (++filled < 4) continue;
        group <<= 6 * pads;
        out.push_back(static_cast<char>(group >> 16));
        if (pads < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
        if (pads < 1) out.push_back(static_cast<char>(group & 0xFF));
        ended = pads > 0;
        group = 0;
        filled = 0;
    }
    if (filled != 0) return std::nullopt;
    return out;
}

}  // namespace shelver::metadata
