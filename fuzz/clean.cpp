// Fuzzes name cleaning: any bytes give well-formed UTF-8 without marks or mapped
// characters, the single-pass pipeline agrees with its steps, and cleaning is stable.
#include "placement/clean.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "placement/normalize.h"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "clean fuzz: %s\n", what);
        std::abort();
    }
}

// Marks other than the joiners that the composition's stream-safe rule inserts.
bool hasMarks(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const shelver::Utf8Char c = shelver::decodeUtf8(text, i);
        if (c.cp != shelver::placement::kCombiningGraphemeJoiner &&
            shelver::placement::isNonspacingMark(c.cp)) {
            return true;
        }
        i += c.length;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace shelver::placement;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string path = cleanPath(in);
    const std::string tag = cleanTemplateVariable(in);

    require(shelver::toValidUtf8(path) == path, "path cleaning left ill-formed UTF-8");
    require(path.find_first_of("\"'*:<>?|") == std::string::npos, "path map missed a character");
    require(tag.find_first_of("\"'*./:<>?\\|") == std::string::npos, "tag map missed a character");
    require(!hasMarks(path), "a nonspacing mark survived");
    require(stripNonspacingMarks(in) == toNfc(dropNonspacingMarks(toNfd(in))),
            "single pass differs from the steps");
    require(cleanPath(path) == path, "cleaning a cleaned path changed it");
    require(toNfd(toNfd(in)) == toNfd(in), "NFD is not stable");
    return 0;
}
