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
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::string out(n / 4 * 3, '\0');  // line breaks only make it shorter
    size_t o = 0;
    uint32_t group = 0;  // sextets of the current quantum
    int filled = 0;      // characters of the quantum seen, padding included
    int pads = 0;        // "=" seen; once one is seen only "=" may complete the quantum
    bool ended = false;  // a padded quantum closes the text
    for (size_t i = 0; i < n;) {
        // Whole quanta of four alphabet characters, the bulk of any picture, go four at once.
        while (filled == 0 && i + 4 <= n) {
            const int a = kDecode[p[i]], b = kDecode[p[i + 1]], c = kDecode[p[i + 2]],
                      d = kDecode[p[i + 3]];
            if ((a | b | c | d) < 0 || ended) break;
            const uint32_t g = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
            out[o++] = static_cast<char>(g >> 16);
            out[o++] = static_cast<char>(g >> 8 & 0xFF);
            out[o++] = static_cast<char>(g & 0xFF);
            i += 4;
        }
        if (i == n) break;
        const int8_t v = kDecode[p[i++]];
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
        out[o++] = static_cast<char>(group >> 16);
        if (pads < 2) out[o++] = static_cast<char>(group >> 8 & 0xFF);
        if (pads < 1) out[o++] = static_cast<char>(group & 0xFF);
        ended = pads > 0;
        group = 0;
        filled = 0;
    }
    if (filled != 0) return std::nullopt;
    out.resize(o);
    return out;
}

}  // namespace shelver::metadata
