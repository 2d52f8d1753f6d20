// The Base64 check, however its text arrives, against a plain reading of the rules.
#include "metadata/vorbis_base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace shelver::metadata {
namespace {

// Standard alphabet, CR and LF ignored anywhere, a multiple of four characters, "=" only as
// the last one or two of the last quantum.
bool referenceIsBase64(std::string_view text) {
    std::string t;
    for (const char c : text) {
        if (c != '\r' && c != '\n') t.push_back(c);
    }
    if (t.size() % 4 != 0) return false;
    const auto alphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/';
    };
    size_t pads = 0;
    while (pads < 2 && pads < t.size() && t[t.size() - 1 - pads] == '=') ++pads;
    for (size_t i = 0; i + pads < t.size(); ++i) {
        if (!alphabet(t[i])) return false;
    }
    return true;
}

bool checkInPieces(std::string_view text, size_t piece) {
    Base64Decoder decoder;
    for (size_t at = 0; at < text.size(); at += piece)
        decoder.feed(text.substr(at, piece), nullptr);
    return decoder.finish();
}

TEST(Base64Check, AgreesWithTheRulesOnValidAndDamagedTexts) {
    std::mt19937 random(7);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Characters next to the alphabet's ranges, the signed-byte edge and the padding.
    const std::string damage = {'@', '[',  '`',    '{',    '/' - 1, '9' + 1, '*', ',',  '-',  '.',
                                ' ', '\0', '\x7F', '\x80', '\xC0',  '\xFF',  '=', '\r', '\n', '\t'};
    struct Case {
        std::string text;
        std::string what;
    };
    std::vector<Case> cases = {{"", "empty"},
                               {"QQ==", "two pads"},
                               {"QUI=", "one pad"},
                               {"QUJD", "no pad"},
                               {"Q===", "three pads"},
                               {"=QUJ", "pad first"},
                               {"QQ=A", "pad then letter"},
                               {"QUJDQQ==QUJD", "pad inside"},
                               {"QUJ", "short"},
                               {"\r\nQUJD\r\n", "line breaks"}};
    for (const size_t length : {size_t{16}, size_t{64}, size_t{100}, size_t{1000}, size_t{4099}}) {
        std::string valid;
        for (size_t i = 0; i < length; ++i) valid.push_back(alphabet[random() % 64]);
        valid.resize(valid.size() / 4 * 4);
        cases.push_back({valid, "valid " + std::to_string(length)});
        cases.push_back({valid.substr(0, valid.size() - 2) + "==", "padded"});
        for (int k = 0; k < 40; ++k) {
            std::string damaged = valid;
            const size_t at = random() % damaged.size();
            const char c = damage[random() % damage.size()];
            if (k % 2 == 0) {
                damaged[at] = c;
            } else {
                damaged.insert(at, 1, c);
            }
            cases.push_back({damaged, "damaged " + std::to_string(length) + " at " +
                                          std::to_string(at) + " by " +
                                          std::to_string(static_cast<unsigned char>(c))});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool expected = referenceIsBase64(c.text);
        EXPECT_EQ(decodeBase64(c.text).has_value(), expected);
        for (const size_t piece :
             {size_t{1}, size_t{3}, size_t{17}, size_t{1000}, size_t{100000}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(checkInPieces(c.text, piece), expected);
        }
    }
}

TEST(Base64Check, EveryByteValueAnywhereInALongRun) {
    // Long runs are checked many characters at a time: each byte value, at a place in the
    // first, the middle and the last block of such a run, must get the verdict of the rules.
    std::string valid;
    for (size_t i = 0; i < 96; ++i) valid.push_back("QUJDRUZH"[i % 8]);
    for (int value = 0; value < 256; ++value) {
        for (const size_t at : {size_t{0}, size_t{31}, size_t{47}, size_t{90}}) {
            std::string text = valid;
            text[at] = static_cast<char>(value);
            SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(at));
            EXPECT_EQ(checkInPieces(text, text.size()), referenceIsBase64(text));
        }
    }
}

}  // namespace
}  // namespace shelver::metadata
