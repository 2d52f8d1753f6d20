#include "metadata/vorbis_base64.h"

#include <array>
#include <cstdint>

#include "metadata/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// A byte is outside the alphabet exactly when the bit of its high half's class is set in its
// low half's entry: high halves 0 to 7 have a bit each, 8 to 15 (bytes from 0x80) share bit 0
// with high half 0, the control characters, none of which is in the alphabet.
struct NibbleTables {
    std::array<uint8_t, 16> low{}, high{};
};
constexpr NibbleTables makeNibbleTables() {
    NibbleTables t;
    for (unsigned h = 0; h < 16; ++h) t.high[h] = static_cast<uint8_t>(h < 8 ? 1u << h : 1u);
    for (unsigned l = 0; l < 16; ++l) {
        for (unsigned h = 0; h < 8; ++h) {
            if (kDecode[h << 4 | l] < 0) t.low[l] |= static_cast<uint8_t>(1u << h);
        }
    }
    return t;
}
constexpr NibbleTables kNibbles = makeNibbleTables();
static_assert(kNibbles.low[0] & 1, "high halves 8 to 15 rely on every low half failing at 0");

// Thirty-two at a time, by two table look-ups a byte.
__attribute__((target("avx2"))) size_t skipAlphabetBlocksWide(const unsigned char* p, size_t i,
                                                              size_t n) {
    const __m256i low = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbles.low.data())));
    const __m256i high = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbles.high.data())));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
        const __m256i hi =
            _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        if (!_mm256_testz_si256(lo, hi)) break;
    }
    return i;
}
#endif

// The end of the run of whole blocks of alphabet characters from p[i] on, sixteen at a time:
// a picture being checked, not decoded, passes through here at the speed of memory.
size_t skipAlphabetBlocks(const unsigned char* p, size_t i, size_t n) {
#if defined(__x86_64__)
    if (cpuFeatures().avx2) i = skipAlphabetBlocksWide(p, i, n);
#endif
#if defined(__SSE2__)
    const auto below = [](__m128i v, char c) { return _mm_cmplt_epi8(v, _mm_set1_epi8(c)); };
    const auto above = [](__m128i v, char c) { return _mm_cmpgt_epi8(v, _mm_set1_epi8(c)); };
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed compares: bytes from 0x80 up are negative and fall outside every range.
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // A-Z onto a-z
        const __m128i letter = _mm_andnot_si128(
            _mm_or_si128(below(folded, 'a'), above(folded, 'z')), _mm_set1_epi8(-1));
        const __m128i digit =
            _mm_andnot_si128(_mm_or_si128(below(v, '0'), above(v, '9')), _mm_set1_epi8(-1));
        const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
        const __m128i ok = _mm_or_si128(_mm_or_si128(letter, digit), sign);
        if (_mm_movemask_epi8(ok) != 0xFFFF) break;
    }
#else
    for (; i + 16 <= n; i += 16) {
        int any = 0;
        for (size_t k = 0; k < 16; ++k) any |= kDecode[p[i + k]];
        if (any < 0) break;
    }
#endif
    return i;
}

}  // namespace

bool Base64Decoder::feed(std::string_view piece, std::string* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const size_t n = piece.size();
    char bytes[3];
    const auto emit = [&](size_t count) {
        if (out != nullptr) out->append(bytes, count);
    };
    for (size_t i = 0; ok_ && i < n;) {
        // Checking only, whole quanta change nothing but the position.
        if (out == nullptr && filled_ == 0 && !ended_) i = skipAlphabetBlocks(p, i, n);
        // Whole quanta of four alphabet characters, the bulk of any picture, go four at once.
        while (filled_ == 0 && i + 4 <= n) {
            const int a = kDecode[p[i]], b = kDecode[p[i + 1]], c = kDecode[p[i + 2]],
                      d = kDecode[p[i + 3]];
            if ((a | b | c | d) < 0 || ended_) break;
            const uint32_t g = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
            bytes[0] = static_cast<char>(g >> 16);
            bytes[1] = static_cast<char>(g >> 8 & 0xFF);
            bytes[2] = static_cast<char>(g & 0xFF);
            emit(3);
            i += 4;
        }
        if (i == n) break;
        const int8_t v = kDecode[p[i++]];
        if (v == kLineBreak) continue;
        if (v == kNotBase64 || ended_) {
            ok_ = false;
            break;
        }
        if (v == kPad) {
            if (filled_ < 2) {  // "=" may stand only third or fourth
                ok_ = false;
                break;
            }
            ++pads_;
        } else {
            if (pads_ > 0) {
                ok_ = false;
                break;
            }
            group_ = group_ << 6 | static_cast<uint32_t>(v);
        }
        if (++filled_ < 4) continue;
        group_ <<= 6 * pads_;
        bytes[0] = static_cast<char>(group_ >> 16);
        bytes[1] = static_cast<char>(group_ >> 8 & 0xFF);
        bytes[2] = static_cast<char>(group_ & 0xFF);
        emit(static_cast<size_t>(3 - pads_));
        ended_ = pads_ > 0;
        group_ = 0;
        filled_ = 0;
    }
    return ok_;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    Base64Decoder decoder;
    std::string out;
    out.reserve(text.size() / 4 * 3);  // line breaks only make it shorter
    // feed() accepts a text that stops inside a quantum, such as "TQ="; only finish() refuses it.
    if (!decoder.feed(text, &out) || !decoder.finish()) return std::nullopt;
    return out;
}

}  // namespace shelver::metadata
