/*
 * Converts the source text of number, character and quoted text constants into values. A number is
 * tried as a signed integer, then an unsigned one, then a float, and the first reading that
 * succeeds fixes its kind. Character and quoted text constants share one decoder that takes a
 * single character or escape at a time. The helpers answer failure with an empty optional, and the
 * three public functions turn that into an error message. Nothing is shared between calls.
 */
#include "templates/constants.h"

#include <charconv>
#include <limits>
#include <optional>

#include "base/quote.h"
#include "base/utf8.h"

namespace shelver::templates {

namespace {

constexpr std::string_view kInvalidSyntax = "invalid syntax";
// Caps the exponent that parseFloat adds up at 999999, so the sum cannot overflow a long however
// many digits the text has.
constexpr int kMaxExponentDigits = 6;  // beyond this every exponent over- or underflows

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letters count on from 10 in either case, so 'g' gives 16 and 'z' 35. The 99 for other characters
// is above the bases used here, which lets callers reject a bad digit with one comparison.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (lower(c) >= 'a' && lower(c) <= 'z') return lower(c) - 'a' + 10;
    return 99;
}

bool isHexDigit(char c) {
    return digitValue(c) < 16;
}

// Underscores may only stand between digits, or between a base prefix and a digit.
bool underscoresOk(std::string_view s) {
    // Traced: "0x_1F" passes because the prefix counts as a digit, "1__2" fails at its second
    // underscore, and "1_" fails at the final return.
    char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
    size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' &&
        (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
        i = 2;
        saw = '0';
        hex = lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        if ((s[i] >= '0' && s[i] <= '9') || (hex && isHexDigit(s[i]))) {
            saw = '0';
            continue;
        }
        if (s[i] == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        // "1_.5" fails here, while the '!' set next makes "1._5" fail at its underscore.
        if (saw == '_') return false;
        saw = '!';
    }
    return saw != '_';
}

// An unsigned integer with an optional base prefix (0x, 0o, 0b, or a leading 0 for
// octal); nothing when the text is not one or does not fit 64 bits.
std::optional<uint64_t> parseUnsigned(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // Kept with its prefix for underscoresOk, which must see the "0x" to accept an underscore
    // right after it.
    const std::string_view whole = s;
    uint64_t base = 10;
    if (s[0] == '0') {
        // Three characters are needed so that a digit can follow the prefix. A bare "0x" falls to
        // the octal branch, where 'x' is no digit, and a lone "0" leaves nothing to read there and
        // gives 0.
        if (s.size() >= 3 && lower(s[1]) == 'b') {
            base = 2;
            s.remove_prefix(2);
        } else if (s.size() >= 3 && lower(s[1]) == 'o') {
            base = 8;
            s.remove_prefix(2);
        } else if (s.size() >= 3 && lower(s[1]) == 'x') {
            base = 16;
            s.remove_prefix(2);
        } else {
            base = 8;
            s.remove_prefix(1);
        }
    }
    uint64_t n = 0;
    bool underscores = false;
    for (const char c : s) {
        if (c == '_') {
            underscores = true;
            continue;
        }
        const auto d = static_cast<uint64_t>(digitValue(c));
        if (d >= base) return std::nullopt;
        // Tests for overflow before multiplying. In base 10, with n at 1844674407370955161, a
        // final 5 still fits and gives the largest 64-bit value, but a final 6 is refused.
        if (n > (std::numeric_limits<uint64_t>::max() - d) / base) return std::nullopt;
        n = n * base + d;
    }
    if (underscores && !underscoresOk(whole)) return std::nullopt;
    return n;
}

// Takes off one sign and lets parseUnsigned read the magnitude; a second sign is refused there, as
// it is no digit.
std::optional<int64_t> parseSigned(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const std::optional<uint64_t> u = parseUnsigned(s);
    if (!u) return std::nullopt;
    // The negative side reaches one further than the positive: -9223372036854775808 is accepted,
    // its positive counterpart is not. Negating while still unsigned avoids signed overflow for
    // that lowest value.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    if (!negative && *u >= kLimit) return std::nullopt;
    if (negative && *u > kLimit) return std::nullopt;
    return negative ? static_cast<int64_t>(0 - *u) : static_cast<int64_t>(*u);
}

// A decimal or hexadecimal floating-point number; nothing for other text and for
// values beyond the double range (values too small to hold become zero).
std::optional<double> parseFloat(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    // The sign and the "0x" are taken off here because from_chars accepts neither a leading '+'
    // nor a hexadecimal prefix.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const bool hex = s.size() >= i + 2 && s[i] == '0' && lower(s[i + 1]) == 'x';
    if (hex) i += 2;
    std::string digits;  // the mantissa and exponent without sign, prefix and '_'
    bool underscores = false, sawDot = false, sawDigits = false;
    int leadingZeros = 0, integerDigits = 0;  // to tell overflow from underflow
    bool sawNonZero = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_') {
            underscores = true;
        } else if (c == '.') {
            if (sawDot) break;
            sawDot = true;
            digits.push_back(c);
        } else if ((c >= '0' && c <= '9') || (hex && isHexDigit(c))) {
            sawDigits = true;
            digits.push_back(c);
            if (c != '0') sawNonZero = true;
            // Counts the zeros between the dot and the first non-zero digit: "0.001" gives 2 here
            // and no integer digits, "120.5" gives 3 integer digits and no leading zeros.
            if (!sawNonZero && sawDot) ++leadingZeros;
            if (sawNonZero && !sawDot) ++integerDigits;
        } else {
            break;
        }
    }
    // Refuses text such as "." or "0x", which has no digit in its mantissa.
    if (!sawDigits) return std::nullopt;
    long exponent = 0;
    if (i < s.size() && lower(s[i]) == (hex ? 'p' : 'e')) {
        digits.push_back(s[i]);
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            digits.push_back(s[i]);
            ++i;
        }
        // A digit must come straight after the mark or its sign, so "1e", "1e+" and "1e_5" are
        // refused.
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
        int significant = 0;
        for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_'); ++i) {
            if (s[i] == '_') {
                underscores = true;
                continue;
            }
            digits.push_back(s[i]);
            // Zeros at the front of an exponent do not use up the digit limit: "1e0000005" has one
            // significant digit and an exponent of 5.
            if (significant > 0 || s[i] != '0') ++significant;
            if (significant <= kMaxExponentDigits) exponent = exponent * 10 + (s[i] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    } else if (hex) {
        return std::nullopt;  // a hexadecimal mantissa needs its 'p' exponent
    }
    // Text left over makes the whole constant invalid, as in "1.2.3", where the mantissa loop
    // stops at the second dot.
    if (i != s.size()) return std::nullopt;
    if (underscores && !underscoresOk(s)) return std::nullopt;

    double value = 0;
    const auto format = hex ? std::chars_format::hex : std::chars_format::general;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
    // The same error code covers too large and too small, so the size is estimated. "1e400" gives
    // 1 + 400 = 401 and is refused; "1e-400" gives 1 - 400 = -399 and becomes zero. A hexadecimal
    // digit counts as 4 because the 'p' exponent is a power of two.
    if (ec == std::errc::result_out_of_range) {
        const long scale = hex ? 4 : 1;
        const long magnitude =
            (integerDigits > 0 ? integerDigits : -leadingZeros) * scale + exponent;
        if (magnitude > 0) return std::nullopt;
        value = 0;
    } else if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // Applying the sign last keeps negative zero, so "-0.0" stays distinct from "0.0".
    return negative ? -value : value;
}

bool hasFloatMark(std::string_view text) {
    return text.find_first_of(".eEpP") != std::string_view::npos;
}

struct UnquotedChar {
    char32_t value = 0;
    bool multibyte = false;  // a character to encode as UTF-8, not a single byte
    size_t length = 0;       // bytes read
};

// One character of a quoted constant, which may be an escape; nothing when the
// text there is not a valid one.
std::optional<UnquotedChar> unquoteChar(std::string_view s, char quote) {
    if (s.empty()) return std::nullopt;
    const char c = s[0];
    if (c == quote) return std::nullopt;
    if (static_cast<unsigned char>(c) >= 0x80) {
        const Utf8Char u = decodeUtf8(s, 0);
        return UnquotedChar{u.cp, true, u.length};
    }
    if (c != '\\') return UnquotedChar{static_cast<unsigned char>(c), false, 1};
    if (s.size() < 2) return std::nullopt;
    const char e = s[1];
    switch (e) {
        case 'a':
            return UnquotedChar{'\a', false, 2};
        case 'b':
            return UnquotedChar{'\b', false, 2};
        case 'f':
            return UnquotedChar{'\f', false, 2};
        case 'n':
            return UnquotedChar{'\n', false, 2};
        case 'r':
            return UnquotedChar{'\r', false, 2};
        case 't':
            return UnquotedChar{'\t', false, 2};
        case 'v':
            return UnquotedChar{'\v', false, 2};
        case '\\':
            return UnquotedChar{'\\', false, 2};
        case '\'':
        case '"':
            // Only the quote that encloses the constant may be escaped: \" is invalid between
            // single quotes, and \' between double quotes.
            if (e != quote) return std::nullopt;
            return UnquotedChar{static_cast<char32_t>(e), false, 2};
        case 'x':
        case 'u':
        case 'U': {
            const size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
            if (s.size() < 2 + n) return std::nullopt;
            char32_t v = 0;
            for (size_t j = 0; j < n; ++j) {
                if (!isHexDigit(s[2 + j])) return std::nullopt;
                v = (v << 4) | static_cast<char32_t>(digitValue(s[2 + j]));
            }
            if (e == 'x') return UnquotedChar{v, false, 2 + n};
            // Surrogates and values above the last Unicode code point are not characters. \x has
            // returned already, since its two digits cannot exceed one byte.
            if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
            return UnquotedChar{v, true, 2 + n};
        }
        default:
            break;
    }
    if (e >= '0' && e <= '7') {
        // An octal escape has exactly three digits: \101 gives 65 and \377 gives 255, while \400
        // would be 256 and is refused below.
        if (s.size() < 4) return std::nullopt;
        char32_t v = static_cast<char32_t>(e - '0');
        for (size_t j = 2; j < 4; ++j) {
            if (s[j] < '0' || s[j] > '7') return std::nullopt;
            v = (v << 3) | static_cast<char32_t>(s[j] - '0');
        }
        if (v > 255) return std::nullopt;
        return UnquotedChar{v, false, 4};
    }
    return std::nullopt;
}

}  // namespace

Result<NumberConstant> parseNumber(std::string_view text) {
    // An imaginary or complex constant has no value the system can hold.
    if (text.ends_with('i')) return fail("illegal number syntax: " + quoteText(text));
    if (const std::optional<int64_t> i = parseSigned(text)) {
        return NumberConstant{NumberConstant::Kind::kInt, *i, static_cast<double>(*i)};
    }
    // Reached for 9223372036854775808 up to 18446744073709551615. It must come before the float
    // reading, which would report these as an integer overflow.
    if (parseUnsigned(text)) return NumberConstant{NumberConstant::Kind::kTooLarge, 0, 0};
    if (const std::optional<double> f = parseFloat(text)) {
        // A float reading of a plain integer means it is too large for any integer.
        if (!hasFloatMark(text)) return fail("integer overflow: " + std::string(text));
        return NumberConstant{NumberConstant::Kind::kFloat, 0, *f};
    }
    return fail("illegal number syntax: " + quoteText(text));
}

// Expects the text to begin with its opening quote, which is skipped unchecked. What follows the
// decoded character must be just the closing quote, so 'ab' is malformed, while '' already fails
// in unquoteChar.
Result<NumberConstant> parseCharConstant(std::string_view text) {
    const std::optional<UnquotedChar> c = unquoteChar(text.substr(1), '\'');
    if (!c) return fail(std::string(kInvalidSyntax));
    if (text.substr(1 + c->length) != "'") {
        return fail("malformed character constant: " + std::string(text));
    }
    const auto v = static_cast<int64_t>(c->value);
    return NumberConstant{NumberConstant::Kind::kInt, v, static_cast<double>(v)};
}

// Expects non-empty text with both quotes in place: the first character selects the form, and the
// last is dropped without being compared. Between backquotes a backslash is ordinary text.
Result<std::string> unquoteText(std::string_view text) {
    const char quote = text.front();
    std::string_view body = text.substr(1, text.size() - 2);
    std::string out;
    if (quote == '`') {
        // Carriage returns are dropped, so that a text reads the same with CRLF lines.
        out.reserve(body.size());
        for (const char c : body) {
            if (c != '\r') out.push_back(c);
        }
        return out;
    }
    out.reserve(body.size());
    while (!body.empty()) {
        const std::optional<UnquotedChar> c = unquoteChar(body, quote);
        // Looks at the raw byte, not the decoded value, so a real line break is refused while the
        // escape \n is accepted.
        if (!c || body[0] == '\n') return fail(std::string(kInvalidSyntax));
        if (c->value < 0x80 || !c->multibyte) {
            out.push_back(static_cast<char>(c->value));
        } else {
            appendUtf8(out, c->value);
        }
        body.remove_prefix(c->length);
    }
    return out;
}

}  // namespace shelver::templates
