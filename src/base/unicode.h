// Character properties from the Unicode 15.0.0 data that several subsystems need.
#pragma once

namespace shelver::unicode {

// Printable: a character that shows as itself when a text is quoted or escaped.
// That is every letter, mark, number, punctuation character and symbol (general
// categories L, M, N, P and S) and the ordinary space U+0020; no other space, no
// control or format character, surrogate, private-use or unassigned code point.
bool isPrint(char32_t cp);

// The White_Space property.
bool isWhiteSpace(char32_t cp);

// The simple (one-to-one) lowercase mapping; cp itself when it has none.
char32_t simpleLowercase(char32_t cp);

// The simple case folding (CaseFolding.txt, statuses C and S); cp itself when none.
char32_t simpleCaseFold(char32_t cp);

}  // namespace shelver::unicode
