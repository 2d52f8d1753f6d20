#include "placement/clean.h"

namespace shelver::placement {

// Interim: the character map alone, until the Unicode steps land.
std::string doClean(std::string_view str, CharMap mapping) {
    std::string out(str);
    for (char& c : out) {
        switch (c) {
            case '"':
            case '\'':
            case '*':
            case ':':
            case '<':
            case '>':
            case '?':
            case '|':
                c = '_';
                break;
            case '.':
            case '/':
            case '\\':
                if (mapping == CharMap::kTagValue) c = '_';
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace shelver::placement
