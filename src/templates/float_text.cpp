/*
 * Turns a double into text for the verbs e, f and g with std::to_chars and appends it to the
 * caller's string. appendFloat deals with NaN and the infinities first, because the digit code
 * below expects finite input, and then picks a style. A g without a precision is laid out by hand,
 * since its switch to the exponent form is fixed at 1e+06; the other cases go through one buffer.
 */
#include "templates/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace shelver::templates {

namespace {

// Shortest 'g' switches to the exponent form at this decimal exponent.
constexpr int kShortestExponentFrom = 6;
// Digits before the point of the largest double, with room for sign, point and exponent.
constexpr size_t kFloatTextSlack = 330;

void appendExponent(std::string& out, int exponent, bool upper) {
    out.push_back(upper ? 'E' : 'e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits: 6 gives e+06, while 100 gives e+100.
    if (magnitude < 10) out.push_back('0');
    char buf[8];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    out.append(buf, r.ptr);
}

// The shortest digits of |v| as the 'g' style lays them out.
void appendShortestG(std::string& out, double v, bool upper) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view text(buf, r.ptr);  // [-]d[.ddd]e±XX
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view expText = text.substr(e + 1);
    // std::from_chars takes a minus but no plus, so with the plus of e+03 left in place the
    // exponent would stay 0.
    if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    if (std::signbit(v)) out.push_back('-');

    if (exponent < -4 || exponent >= kShortestExponentFrom) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        appendExponent(out, exponent, upper);
    } else if (exponent >= 0) {
        // 1500 has the digits 15 and exponent 3, so two zeros are added; 12.5 has the digits 125
        // and exponent 1, so the point goes after 12.
        const size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out.append(digits);
            out.append(intDigits - digits.size(), '0');
        } else {
            out.append(digits, 0, intDigits);
            out.push_back('.');
            out.append(digits, intDigits);
        }
    } else {
        out.append("0.");
        // 0.0025 has the digits 25 and exponent -3, so two zeros follow the point.
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits);
    }
}

}  // namespace

void appendFloat(std::string& out, double v, char verb, int precision) {
    if (std::isnan(v)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(v)) {
        out.append(v < 0 ? "-Inf" : "+Inf");
        return;
    }
    const bool upper = verb == 'E' || verb == 'G';
    std::chars_format style = std::chars_format::general;
    switch (verb) {
        case 'e':
        case 'E':
            style = std::chars_format::scientific;
            break;
        case 'f':
        case 'F':
            style = std::chars_format::fixed;
            break;
        default:
            if (precision < 0) {
                appendShortestG(out, v, upper);
                return;
            }
            break;
    }
    if (precision < 0) precision = 6;
    // Even the longest fixed form has to fit here, since the error code of to_chars is not
    // consulted.
    std::string buf(kFloatTextSlack + static_cast<size_t>(precision), '\0');
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, style, precision);
    buf.resize(static_cast<size_t>(r.ptr - buf.data()));
    if (upper) {
        for (char& c : buf) {
            if (c == 'e') c = 'E';
        }
    }
    out.append(buf);
}

}  // namespace shelver::templates
