// printf and print formatting of template values; knows nothing of the template engine.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "templates/value.h"

namespace shelver::templates {

// A width or precision above this prints "%!(BADWIDTH)" or "%!(BADPREC)" and is
// dropped: no name or path on Linux is longer (PATH_MAX), and it bounds what one
// verb can add to the output.
inline constexpr int kMaxFormatWidth = 4096;

// Appends args formatted by format. Verbs: %v (default form) %d %b %o %O %x %X %c %q
// %U on integers, %s %q %x %X on texts, %t on booleans, %e %E %f %F %g %G on floats,
// %T (type name), %%; flags '-' '+' ' ' '0' '#', a width and a precision (each a
// number or '*' taking an int argument), and an argument index "[n]" (from 1) before
// a '*' or the verb. Mismatches print markers instead of failing: "%!d(string=x)",
// "%!d(MISSING)", "%!d(BADINDEX)", "%!(EXTRA int=3, string=x)" (not reported once an
// index was used), "%!(NOVERB)".
void appendPrintf(std::string& out, std::string_view format, std::span<const Value> args);
std::string formatPrintf(std::string_view format, std::span<const Value> args);

// The default forms of args, with a space between two operands when neither is a text.
void appendPrint(std::string& out, std::span<const Value> args);

// The default forms of args separated by single spaces, then a line feed.
void appendPrintln(std::string& out, std::span<const Value> args);

}  // namespace shelver::templates
