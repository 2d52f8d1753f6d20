// Reads the number, character and text constants written in template actions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shelver::templates {

struct NumberConstant {
    enum class Kind {
        kInt,
        kFloat,
        kTooLarge,  // an integer beyond the signed 64-bit range; fails when evaluated
    };
    Kind kind = Kind::kInt;
    int64_t intValue = 0;
    double floatValue = 0;
};

// text is a number item as the lexer found it (an optional sign, digits in base 2,
// 8, 10 or 16 with '_' between them, a fraction and an exponent). The error is the
// description of a parse error.
Result<NumberConstant> parseNumber(std::string_view text);

// text is a character constant with its single quotes; the value is its code point.
Result<NumberConstant> parseCharConstant(std::string_view text);

// text is a constant in double quotes (with escapes) or in back quotes (raw).
Result<std::string> unquoteText(std::string_view text);

}  // namespace shelver::templates
