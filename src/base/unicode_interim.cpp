// Interim ASCII-only properties until the generated tables land.
#include "base/unicode.h"

namespace shelver::unicode {

bool isPrint(char32_t cp) {
    return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0);
}
bool isWhiteSpace(char32_t cp) {
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0;
}
char32_t simpleLowercase(char32_t cp) {
    return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
}
char32_t simpleCaseFold(char32_t cp) {
    return simpleLowercase(cp);
}

}  // namespace shelver::unicode
