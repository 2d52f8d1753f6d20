// Text forms of floating-point numbers, shared by the default printing and printf.
#pragma once

#include <string>

namespace shelver::templates {

// Appends v in the style of verb: 'e'/'E' (d.ddde+XX), 'f'/'F' (ddd.ddd) or 'g'/'G'
// (the exponent form for exponents below -4 or from the precision up, else the
// plain form, without trailing zeros). A precision below 0 asks for the fewest
// digits that read back as the same value; for 'g' the exponent form then starts
// at 1e+06. The sign is written only for negative values; infinities are "+Inf"
// and "-Inf", NaN is "NaN".
void appendFloat(std::string& out, double v, char verb, int precision);

}  // namespace shelver::templates
