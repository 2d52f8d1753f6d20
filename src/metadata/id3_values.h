// The values derived from ID3 texts: the year, number/total pairs and genre references.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shelver::metadata {

// A decimal year ("2004"), or the year of an exact calendar date YYYY-MM-DD that
// exists ("2004-02-29"); 0 for anything else.
int64_t yearFromText(std::string_view text);

struct CountPair {
    int64_t number = 0;
    int64_t total = 0;
};

// "3/12" gives 3 and 12 (each side stripped of white space); a text without
// exactly one "/" is the number alone, unstripped. Failed parses keep the value
// parseDecimal gives them.
CountPair splitCountPair(std::string_view text);

// Replaces genre references such as "(17)" by their names from the genre list,
// repeatedly, then turns every "((" into "(".
std::string resolveGenreText(std::string_view text);

}  // namespace shelver::metadata
