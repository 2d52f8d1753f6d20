// Character properties from the Unicode 15.0.0 data that several subsystems need.
#pragma once

namespace shelver::unicode {

// Printable as strconv-style quoting judges it: letters, marks, numbers,
// punctuation, symbols and U+0020.
bool isPrint(char32_t cp);

// The White_Space property.
bool isWhiteSpace(char32_t cp);

// The simple (one-to-one) lowercase mapping; cp itself when it has none.
char32_t simpleLowercase(char32_t cp);

// The simple case folding (CaseFolding.txt, statuses C and S); cp itself when none.
char32_t simpleCaseFold(char32_t cp);

}  // namespace shelver::unicode
