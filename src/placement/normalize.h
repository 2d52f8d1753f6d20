// Canonical decomposition and composition (UAX #15 NFD and NFC) on Unicode 15.0.0 data,
// with the Stream-Safe Text Process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shelver::placement {

// The stream-safe limit: a run of more non-starters gets U+034F inserted.
inline constexpr int kMaxNonStarters = 30;
inline constexpr char32_t kCombiningGraphemeJoiner = 0x034F;

// NFD of the stream-safe form of text. A byte that is not well-formed UTF-8 passes
// unchanged, as a character of its own that neither decomposes nor combines and that
// reordering does not move marks across.
std::string toNfd(std::string_view text);

// NFC of the stream-safe form of text; ill-formed bytes are treated as by toNfd.
std::string toNfc(std::string_view text);

// Drops each code point of general category Mn that is an accent: one whose base (the
// last character before it that is neither a mark nor of the Inherited script) is a
// Latin or Greek letter, or that has no base (at the start, or right after a '/').
// Marks after other scripts stay. Turns each byte that does not begin a well-formed
// UTF-8 sequence into U+FFFD, which is a base whose marks stay.
std::string dropNonspacingMarks(std::string_view text);

// toNfc(dropNonspacingMarks(toNfd(text))) in a single pass: the accents come off
// between the two normalizations without the text being written out in between.
std::string stripNonspacingMarks(std::string_view text);

uint8_t combiningClass(char32_t cp);

// General category Mn (Nonspacing_Mark).
bool isNonspacingMark(char32_t cp);

}  // namespace shelver::placement
