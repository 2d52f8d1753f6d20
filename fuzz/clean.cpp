// Fuzzes name cleaning: any bytes give well-formed UTF-8 without accents or mapped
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

// Accents other than the joiners that the composition's stream-safe rule inserts.
bool hasAccents(std::string_view text) {
    std::string withoutJoiners;
    for (size_t i = 0; i < text.size();) {
        const shelver::Utf8Char c = shelver::decodeUtf8(text, i);
        if (c.cp != shelver::placement::kCombiningGraphemeJoiner) {
            withoutJoiners.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    return shelver::placement::dropNonspacingMarks(withoutJoiners) != withoutJoiners;
}

// Characters that exercise decomposition, reordering, composition and the
// stream-safe rule, which random bytes seldom spell out.
constexpr char32_t kInteresting[] = {
    'a',     'e',     'o',     'C',     'K',    '/',    '.',    ':',    ' ',    0x00E9, 0x00C7,
    0x1E08,  0x1E69,  0x01FF,  0x0130,  0x212B, 0x2126, 0xF900, 0x0344, 0x0301, 0x0300, 0x0308,
    0x0327,  0x0323,  0x0345,  0x0315,  0x035C, 0x034F, 0x093C, 0x05B8, 0x0E31, 0x0E49, 0xFE0F,
    0x1171E, 0x0897,  0x200D,  0x20E3,  0x3099, 0x309A, 0xFF9E, 0x304B, 0x30CF, 0x30AC, 0x1100,
    0x1161,  0x11A8,  0xAC00,  0xAC01,  0xD55C, 0x0D46, 0x0D3E, 0x0D4A, 0x0B47, 0x0B3E, 0x0B57,
    0x1D165, 0x1D16D, 0x1D15F, 0x1D160, 0x0F73, 0x0F71, 0x0F72,
};

// First byte 01: the rest picks characters from kInteresting, and a byte above the
// table's size stands for itself, often ill-formed.
constexpr uint8_t kStructuredMode = 0x01;

std::string structuredText(const uint8_t* data, size_t size) {
    constexpr size_t kCount = sizeof(kInteresting) / sizeof(kInteresting[0]);
    std::string out;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] < kCount) {
            shelver::appendUtf8(out, kInteresting[data[i]]);
        } else {
            out.push_back(static_cast<char>(data[i]));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace shelver::placement;
    const bool isStructured = size > 0 && data[0] == kStructuredMode;
    const std::string structured = isStructured ? structuredText(data, size) : std::string();
    const std::string_view in = isStructured
                                    ? std::string_view(structured)
                                    : std::string_view(reinterpret_cast<const char*>(data), size);
    const std::string path = cleanPath(in);
    const std::string tag = cleanTemplateVariable(in);

    require(shelver::toValidUtf8(path) == path, "path cleaning left ill-formed UTF-8");
    require(path.find_first_of("\"'*:<>?|") == std::string::npos, "path map missed a character");
    require(tag.find_first_of("\"'*./:<>?\\|") == std::string::npos, "tag map missed a character");
    require(!hasAccents(path), "an accent survived");
    require(stripNonspacingMarks(in) == toNfc(dropNonspacingMarks(toNfd(in))),
            "single pass differs from the steps");
    require(cleanPath(path) == path, "cleaning a cleaned path changed it");
    const std::string name = cleanName(in);
    require(cleanName(name) == name, "cleaning a cleaned name changed it");
    require(cleanPath(name) == name, "cleanPath changed a cleaned name");
    require(toNfd(toNfd(in)) == toNfd(in), "NFD is not stable");
    require(toNfc(toNfc(in)) == toNfc(in), "NFC is not stable");
    return 0;
}
