/*
 * Feeds toNfd and toNfc a table of hand-made inputs and compares both results byte for byte. The
 * cases cover the joiner put into long runs of marks, bytes that are not valid UTF-8, the
 * canonical order of marks, and Hangul syllables. One input carries both expected forms, so a row
 * also shows what composition changes after decomposition.
 */
#include "placement/normalize.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/aliases.h"

namespace shelver::placement {
namespace {

// Acute has combining class 230, cedilla 202 and the joiner 0. Cedilla therefore sorts before
// acute, unless a joiner stands between them.
const std::string kAcute = "\u0301", kCedilla = "\u0327", kCgj = "\u034F";

struct Case {
    const char* what;
    std::string input, nfd, nfc;
};

TEST(Normalize, StreamSafeAndIllFormedInput) {
    // The limit of 30 counts marks in the decomposed text. With 31 acutes the joiner goes after
    // the 30th; NFC then merges the first acute into U+00E1, which leaves 29 before the joiner. In
    // the ordering case the marks sort to cedilla 202, dot below 220, acute 230. NFC then joins
    // the dot below to the letter across the cedilla, which has a lower class and no composite
    // with a.
    const Case cases[] = {
        {"30 marks in a row stay as they are", std::string("a") + repeat(kAcute, 30),
         std::string("a") + repeat(kAcute, 30), std::string("\u00E1") + repeat(kAcute, 29)},
        {"the 31st mark gets a joiner before it", std::string("a") + repeat(kAcute, 31),
         std::string("a") + repeat(kAcute, 30) + kCgj + kAcute,
         std::string("\u00E1") + repeat(kAcute, 29) + kCgj + kAcute},
        {"marks are reordered only up to the joiner",
         std::string("a") + repeat(kAcute, 30) + kCedilla,
         std::string("a") + repeat(kAcute, 30) + kCgj + kCedilla,
         std::string("\u00E1") + repeat(kAcute, 29) + kCgj + kCedilla},
        {"a new starter restarts the count",
         std::string("a") + repeat(kAcute, 30) + std::string("b") + repeat(kAcute, 30),
         std::string("a") + repeat(kAcute, 30) + std::string("b") + repeat(kAcute, 30),
         std::string("\u00E1") + repeat(kAcute, 29) + std::string("b") + repeat(kAcute, 30)},
        // U+0344 decomposes to two non-starters and counts as two.
        {"a two-mark character counts twice", std::string("a") + repeat(kAcute, 29) + "\u0344",
         std::string("a") + repeat(kAcute, 29) + kCgj + "\u0308\u0301",
         std::string("\u00E1") + repeat(kAcute, 28) + kCgj + "\u0308\u0301"},
        // U+1E09 leaves two trailing marks (cedilla, acute) as the new run.
        {"trailing marks of a decomposition start the run",
         std::string("\u1E09") + repeat(kAcute, 29),
         "c" + kCedilla + repeat(kAcute, 29) + kCgj + kAcute,
         std::string("\u1E09") + repeat(kAcute, 28) + kCgj + kAcute},
        // U+FF9E is a starter, but its compatibility form U+3099 is not.
        {"counted by the compatibility form",
         std::string("\u30AB") + repeat("\u3099", 29) + "\uFF9E\u3099",
         std::string("\u30AB") + repeat("\u3099", 29) + "\uFF9E" + kCgj + "\u3099",
         std::string("\u30AC") + repeat("\u3099", 28) + "\uFF9E" + kCgj + "\u3099"},
        {"an ill-formed byte passes and blocks reordering", "a" + kAcute + "\xFF" + kCedilla,
         "a" + kAcute + "\xFF" + kCedilla, "\u00E1\xFF" + kCedilla},
        {"an ill-formed byte does not combine", "\xC3" + kAcute + "e\xCC",
         "\xC3" + kAcute + "e\xCC", "\xC3" + kAcute + "e\xCC"},
        {"marks are put in canonical order", "a" + kAcute + kCedilla + "\u0323",
         "a\u0327\u0323\u0301", "\u1EA1\u0327\u0301"},
        {"Hangul by arithmetic", "\uD55C\u1100\u1161\u11A8\u1100\u1161",
         "\u1112\u1161\u11AB\u1100\u1161\u11A8\u1100\u1161", "\uD55C\uAC01\uAC00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toNfd(c.input), c.nfd);
        EXPECT_EQ(toNfc(c.input), c.nfc);
    }
}

}  // namespace
}  // namespace shelver::placement
