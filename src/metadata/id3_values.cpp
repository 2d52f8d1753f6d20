#include "metadata/id3_values.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/decimal.h"
#include "metadata/id3_tables.h"
#include "metadata/id3_text.h"

namespace shelver::metadata {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int twoDigits(std::string_view s, size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return kDays[static_cast<size_t>(month - 1)];
}

// The year of a text of the exact form YYYY-MM-DD naming a day that exists.
std::optional<int> calendarDateYear(std::string_view text) {
    static constexpr std::string_view kShape = "dddd-dd-dd";
    if (text.size() != kShape.size()) return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !isDigit(text[i]) : text[i] != kShape[i]) return std::nullopt;
    }
    const int year = twoDigits(text, 0) * 100 + twoDigits(text, 2);
    const int month = twoDigits(text, 5);
    const int day = twoDigits(text, 8);
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return year;
}

// A genre reference "(" digits ")" inside a text, as byte offsets.
struct Reference {
    size_t open;   // the "("
    size_t close;  // the ")"
    std::string_view digits(std::string_view text) const {
        return text.substr(open + 1, close - open - 1);
    }
};

// The last reference in text[0, end) that has a character other than "("
// directly in front of it.
std::optional<Reference> lastPrecededReference(std::string_view text) {
    size_t j = text.size();
    while (j > 0) {
        --j;
        if (text[j] != ')') continue;
        size_t k = j;
        while (k > 0 && isDigit(text[k - 1])) --k;
        // k is the first digit; the "(" would be at k - 1.
        if (k < j && k >= 2 && text[k - 1] == '(' && text[k - 2] != '(') {
            return Reference{k - 1, j};
        }
        j = k;  // the digits cannot close a reference; resume left of them
    }
    return std::nullopt;
}

std::optional<Reference> referenceAtStart(std::string_view text) {
    if (text.empty() || text[0] != '(') return std::nullopt;
    size_t k = 1;
    while (k < text.size() && isDigit(text[k])) ++k;
    if (k == 1 || k == text.size() || text[k] != ')') return std::nullopt;
    return Reference{0, k};
}

std::string_view stripLeadingBlanks(std::string_view s) {
    const size_t n = s.find_first_not_of(' ');
    return n == std::string_view::npos ? std::string_view{} : s.substr(n);
}

}  // namespace

int64_t yearFromText(std::string_view text) {
    const Decimal d = parseDecimal(text);
    if (d.ok) return d.value;
    return calendarDateYear(text).value_or(0);
}

CountPair splitCountPair(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) {
        return {parseDecimal(text).value, 0};
    }
    return {parseDecimal(trimWhiteSpace(text.substr(0, slash))).value,
            parseDecimal(trimWhiteSpace(text.substr(slash + 1))).value};
}

// Each pass replaces the last reference that is preceded by something other
// than "(" (or else one at the very start), so everything behind a replaced
// reference never holds a usable reference again: the text is worked off from
// the right, the unresolved front shrinking while the resolved tail grows in
// pieces (kept in reverse). This keeps hostile texts with many references linear.
std::string resolveGenreText(std::string_view text) {
    std::string_view front = text;
    std::vector<std::string_view> tail;  // in reverse order
    constexpr std::string_view kBlank = " ";
    for (;;) {
        std::optional<Reference> ref = lastPrecededReference(front);
        if (!ref) ref = referenceAtStart(front);
        if (!ref) break;
        const Decimal number = parseDecimal(ref->digits(front));
        if (!number.ok || number.value >= kGenreCount) break;

        const std::string_view behind = stripLeadingBlanks(front.substr(ref->close + 1));
        // A non-empty tail already starts with the one blank that belongs between
        // the name and what follows, so an empty remainder behind the reference
        // adds nothing.
        if (!behind.empty()) {
            tail.push_back(behind);
            tail.push_back(kBlank);
        }
        tail.push_back(genreName(number.value));
        front = trimWhiteSpace(front.substr(0, ref->open));
        if (!front.empty()) tail.push_back(kBlank);
    }
    std::string joined(front);
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) joined += *it;

    std::string out;
    out.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        out += joined[i];
        if (joined[i] == '(' && i + 1 < joined.size() && joined[i + 1] == '(') ++i;
    }
    return out;
}

}  // namespace shelver::metadata
