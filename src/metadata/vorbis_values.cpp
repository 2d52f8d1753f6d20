/*
 * Turns a map of lower-cased comment keys into TrackTags. Tables pair keys with fields, and the
 * composer and the year follow rules of their own with fallbacks. The same tables and keys drive
 * isValueKey, by which CommentMap::set decides what to keep, so a key looked up here but not
 * accepted there would always read as absent.
 */
#include "metadata/vorbis_values.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/decimal.h"
#include "metadata/vorbis_comments.h"

namespace shelver::metadata {

namespace {

struct TextKey {
    std::string TrackTags::*field;
    std::string_view key;
};
constexpr std::array<TextKey, 5> kTextKeys = {{
    {&TrackTags::Title, "title"},
    {&TrackTags::Artist, "artist"},
    {&TrackTags::Album, "album"},
    {&TrackTags::AlbumArtist, "albumartist"},
    {&TrackTags::Genre, "genre"},
}};

// Numbers take parseDecimal's value even when it fails ("3/12" gives 0, "99999999999999999999"
// the upper limit).
struct NumberKey {
    int64_t TrackTags::*field;
    std::string_view key;
};
constexpr std::array<NumberKey, 4> kNumberKeys = {{
    {&TrackTags::Track, "tracknumber"},
    {&TrackTags::TrackCount, "tracktotal"},
    {&TrackTags::Disc, "discnumber"},
    {&TrackTags::DiscCount, "disctotal"},
}};

// The composer is the first of these whose value is not empty.
constexpr std::array<std::string_view, 3> kComposerKeys = {"composer", "performer", "artist"};

constexpr std::string_view kDateKey = "date";
constexpr std::string_view kYearKey = "year";

// 'D' stands for an ASCII digit; every other character stands for itself.
constexpr std::array<std::string_view, 3> kDateForms = {"DDDD", "DDDD-DD", "DDDD-DD-DD"};

bool hasForm(std::string_view text, std::string_view form) {
    if (text.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i) {
        const bool ok = form[i] == 'D' ? (text[i] >= '0' && text[i] <= '9') : text[i] == form[i];
        if (!ok) return false;
    }
    return true;
}

// The characters must already be known to be digits, which hasForm ensures for yearOfDate.
int digits(std::string_view text, size_t at, size_t count) {
    int v = 0;
    for (size_t i = at; i < at + count; ++i) v = v * 10 + (text[i] - '0');
    return v;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; yearOfDate checks it first.
int daysInMonth(int year, int month) {
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

}  // namespace

// "artist" is both a text key and a composer key; "composer" and "performer" are accepted through
// kComposerKeys alone.
bool isValueKey(std::string_view key) {
    const auto textKey = [&](const TextKey& k) { return k.key == key; };
    const auto numberKey = [&](const NumberKey& k) { return k.key == key; };
    return std::ranges::any_of(kTextKeys, textKey) || std::ranges::any_of(kNumberKeys, numberKey) ||
           std::ranges::find(kComposerKeys, key) != kComposerKeys.end() || key == kDateKey ||
           key == kYearKey;
}

int64_t yearOfDate(std::string_view date) {
    const auto form = std::ranges::find_if(kDateForms, [&](auto f) { return hasForm(date, f); });
    if (form == kDateForms.end()) return 0;
    const int year = digits(date, 0, 4);
    // Length tells the forms apart: 4 has the year only, 7 adds the month at offset 5, 10 the day
    // at offset 8. Thus "2000-02-29" gives 2000, but "1900-02-29" gives 0, as 1900 is no leap
    // year.
    if (date.size() >= 7) {
        const int month = digits(date, 5, 2);
        if (month < 1 || month > 12) return 0;
        if (date.size() == 10) {
            const int day = digits(date, 8, 2);
            if (day < 1 || day > daysInMonth(year, month)) return 0;
        }
    }
    return year;
}

TrackTags tagsFromComments(const CommentMap& comments) {
    TrackTags tags;
    for (const TextKey& k : kTextKeys) tags.*k.field = std::string(comments.get(k.key));
    for (const NumberKey& k : kNumberKeys) tags.*k.field = parseDecimal(comments.get(k.key)).value;
    // An empty value counts like an absent one, so an empty "composer" lets "performer" and then
    // "artist" stand in.
    for (std::string_view key : kComposerKeys) {
        if (!comments.get(key).empty()) {
            tags.Composer = std::string(comments.get(key));
            break;
        }
    }
    // Any date that is not empty settles the year, even one that cannot be read: "12/05/1999"
    // gives 0 although "year" may hold 1999.
    if (const std::string_view date = comments.get(kDateKey); !date.empty()) {
        tags.Year = yearOfDate(date);
    } else if (const Decimal year = parseDecimal(comments.get(kYearKey)); year.ok) {
        // Unlike the number keys above, a "year" that fails to parse leaves the field at 0 and its
        // partial value unused.
        tags.Year = year.value;
    }
    return tags;
}

}  // namespace shelver::metadata
