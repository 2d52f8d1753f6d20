/*
 * Holds the formatter, the default text form and the two print functions to exact output strings.
 * Fixed tables cover the verbs, flags and markers, and a further test builds formats from parts
 * and takes the expected text from libc's snprintf where both follow the same rules. A mismatch
 * between format and arguments is no error here: formatPrintf writes a "%!" marker into its
 * result, so each printf check is a plain string comparison. The tests share helpers but no state.
 */
#include "templates/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace shelver::templates {
namespace {

using Values = std::vector<Value>;

std::string printf_(std::string_view format, const Values& args) {
    return formatPrintf(format, args);
}

// Two fields of different kinds show that a verb is applied field by field: %d marks the text and
// formats the number, giving "{%!d(string=Blue) 1999}".
RecordPtr albumRecord() {
    auto r = std::make_shared<Record>();
    r->typeName = "LibTemplatePath";
    r->fields = {{"Album", std::string("Blue")}, {"Year", int64_t{1999}}};
    return r;
}

struct PrintfCase {
    const char* format;
    Values args;
    const char* want;
};

TEST(Printf, FormatsValuesAndMarksMismatches) {
    // One character in two bytes tells character counts from byte counts: "%3s" must put two
    // spaces before it, where counting bytes would put one.
    const std::string twoByte = "\xc3\xa9";  // é
    // Signs count towards the width, so %05d of -42 is "-0042". A negative width from an argument
    // means left alignment, as with -4 and 7. In "%[3]*.[2]*[1]f" argument 3 is the width 6,
    // argument 2 the precision 2 and argument 1 the value, giving " 12.00". A refused width or
    // precision is marked, and the value is still printed without it.
    const PrintfCase cases[] = {
        // Track and disc numbers, the common use.
        {"%02d", {int64_t{5}}, "05"},
        {"%02d", {int64_t{12}}, "12"},
        {"%02d", {int64_t{123}}, "123"},
        {"%03d", {int64_t{1}}, "001"},
        {"%d-%02d", {int64_t{1}, int64_t{7}}, "1-07"},
        {"%02d", {int64_t{-5}}, "-5"},
        {"%05d", {int64_t{-42}}, "-0042"},
        {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"%x", {int64_t{-255}}, "-ff"},
        // Texts: precision counts characters, width pads characters.
        {"%.2s", {twoByte + twoByte + twoByte}, "\xc3\xa9\xc3\xa9"},
        {"%.20s",
         {std::string("Tr\xc3\xa4umerei \xe2\x80\x94 Kinderszenen Op. 15")},
         "Tr\xc3\xa4umerei \xe2\x80\x94 Kindersz"},  // 20 characters, 24 bytes
        {"%3s|", {twoByte}, "  \xc3\xa9|"},
        {"%-3s|", {twoByte}, "\xc3\xa9  |"},
        {"%05s", {std::string("ab")}, "000ab"},
        {"%-05s|", {std::string("ab")}, "ab   |"},
        {"%.1s", {std::string("\xff\xfe")}, "\xff"},
        {"%x", {std::string("A\xff")}, "41ff"},
        {"% X", {std::string("hi")}, "68 69"},
        {"%# x", {std::string("hi")}, "0x68 0x69"},
        {"%#x", {std::string("hi")}, "0x6869"},
        {"%.1x", {std::string("hi")}, "68"},
        {"%4x|", {std::string()}, "    |"},
        // %q on texts.
        {"%q", {std::string("say \"hi\"\\\n")}, R"("say \"hi\"\\\n")"},
        {"%q", {std::string("a\x01\x7f\xff")}, R"("a\x01\x7f\xff")"},
        {"%q", {std::string("\xc2\x85")}, R"("\u0085")"},
        {"%q", {twoByte}, "\"\xc3\xa9\""},
        {"%+q", {twoByte + "\xf0\x9f\x8e\xb5"}, R"("\u00e9\U0001f3b5")"},
        {"%#q", {std::string("a\"b")}, "`a\"b`"},
        {"%#q", {std::string("a`b")}, R"("a`b")"},
        {"%.1q", {twoByte + "x"}, "\"\xc3\xa9\""},
        {"%6q", {std::string("ab")}, "  \"ab\""},
        // Integers in other bases and as characters.
        {"%x %X %o %b", {int64_t{255}, int64_t{255}, int64_t{8}, int64_t{5}}, "ff FF 10 101"},
        {"%#x %#o %#b %O",
         {int64_t{255}, int64_t{8}, int64_t{5}, int64_t{8}},
         "0xff 010 0b101 0o10"},
        {"%#08x", {int64_t{255}}, "0x0000ff"},
        {"%c%c", {int64_t{65}, int64_t{0xE9}}, "A\xc3\xa9"},
        {"%c", {int64_t{-1}}, "\xef\xbf\xbd"},
        {"%c", {int64_t{0xD800}}, "\xef\xbf\xbd"},
        {"%q %q", {int64_t{'x'}, int64_t{'\''}}, R"('x' '\'')"},
        {"%q", {int64_t{'\n'}}, R"('\n')"},
        {"%U %#U", {int64_t{0x1F3B5}, int64_t{'A'}}, "U+1F3B5 U+0041 'A'"},
        {"%.6U", {int64_t{0x41}}, "U+000041"},
        // Booleans, nil, floats, records, types.
        {"%t %v %5t|", {true, false, true}, "true false  true|"},
        {"%v", {Nil{}}, "<nil>"},
        {"%v %.2f %e %g", {1.5, 2.0, 1e6, 1e-7}, "1.5 2.00 1.000000e+06 1e-07"},
        {"%08.3f|%+.1f|% .1f", {-3.14159, 2.0, 2.0}, "-003.142|+2.0| 2.0"},
        {"%5.1f|%-6.1f|", {NAN, -INFINITY}, "  NaN|-Inf  |"},
        {"%05v", {INFINITY}, " +Inf"},
        {"%+v", {int64_t{3}}, "3"},
        {"%v", {albumRecord()}, "{Blue 1999}"},
        {"%+v", {albumRecord()}, "{Album:Blue Year:1999}"},
        {"%#v", {albumRecord()}, "LibTemplatePath{Album:\"Blue\", Year:1999}"},
        {"%d", {albumRecord()}, "{%!d(string=Blue) 1999}"},
        {"%T %T %T %T",
         {int64_t{1}, std::string(), 1.0, albumRecord()},
         "int string float64 LibTemplatePath"},
        // Percent, markers.
        {"100%%", {}, "100%"},
        {"%5%", {}, "%"},
        {"%d", {std::string("x")}, "%!d(string=x)"},
        {"%s", {int64_t{3}}, "%!s(int=3)"},
        {"%d", {1.5}, "%!d(float64=1.5)"},
        {"%t", {int64_t{1}}, "%!t(int=1)"},
        {"%s", {true}, "%!s(bool=true)"},
        {"%d", {Nil{}}, "%!d(<nil>)"},
        {"%5d", {std::string("x")}, "%!d(string=    x)"},
        {"%z", {int64_t{1}}, "%!z(int=1)"},
        {"%\xc3\xa9", {int64_t{1}}, "%!\xc3\xa9(int=1)"},
        {"%d", {}, "%!d(MISSING)"},
        {"%d %s", {int64_t{1}}, "1 %!s(MISSING)"},
        {"x", {int64_t{3}, std::string("x")}, "x%!(EXTRA int=3, string=x)"},
        {"%d", {int64_t{1}, Nil{}, true}, "1%!(EXTRA <nil>, bool=true)"},
        {"%05d", {int64_t{1}, int64_t{2}}, "00001%!(EXTRA int=2)"},
        {"end %", {}, "end %!(NOVERB)"},
        {"%-05.", {}, "%!(NOVERB)"},
        // Width and precision from arguments.
        {"%*d|", {int64_t{4}, int64_t{7}}, "   7|"},
        {"%*d|", {int64_t{-4}, int64_t{7}}, "7   |"},
        {"%.*d", {int64_t{3}, int64_t{7}}, "007"},
        {"%*d", {std::string("4"), int64_t{7}}, "%!(BADWIDTH)7"},
        {"%.*d", {int64_t{-1}, int64_t{7}}, "%!(BADPREC)7"},
        {"%*d", {}, "%!(BADWIDTH)%!d(MISSING)"},
        // Explicit argument indexes.
        {"%[2]s-%[1]s", {std::string("a"), std::string("b")}, "b-a"},
        {"%[1]d %d %[1]d", {int64_t{1}, int64_t{2}}, "1 2 1"},
        {"%[3]*.[2]*[1]f", {12.0, int64_t{2}, int64_t{6}}, " 12.00"},
        {"%[1]s", {std::string("a"), std::string("b")}, "a"},  // leftovers unreported
        {"%[3]d", {int64_t{1}}, "%!d(BADINDEX)"},
        {"%[0]d", {int64_t{1}}, "%!d(BADINDEX)"},
        {"%[x]d", {int64_t{1}}, "%!x(BADINDEX)]d"},
        {"%[1d %s]", {int64_t{1}, std::string("a")}, "%!d(BADINDEX) %!s(int=1)]"},
        {"%[99999999999]d", {int64_t{1}}, "%!](BADINDEX)d"},
        {"%[1]5d", {int64_t{1}}, "%!d(BADINDEX)"},
        {"%[1]", {int64_t{1}}, "%!(NOVERB)"},
        // Widths and precisions beyond the bound are refused, not allocated.
        {"%4097d", {int64_t{5}}, "%!(BADWIDTH)5"},
        {"%999999999999999999999d", {int64_t{5}}, "%!(BADWIDTH)5"},
        {"%.4097d", {int64_t{5}}, "%!(BADPREC)5"},
        {"%.99999999f", {1.0}, "%!(BADPREC)1.000000"},
        {"%*d", {int64_t{4097}, int64_t{5}}, "%!(BADWIDTH)5"},
    };
    for (const PrintfCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(printf_(c.format, c.args), c.want);
    }
}

// Needs the Unicode tables: the characters are format characters (Cf), which do not print.
TEST(Printf, QuotesNonAsciiCharactersThatDoNotPrint) {
    const std::string invisible = "\xe2\x80\x8b\xf3\xa0\x80\x81";  // U+200B U+E0001
    EXPECT_EQ(printf_("%q", {invisible}), R"("\u200b\U000e0001")");
    EXPECT_EQ(printf_("%q", {int64_t{0x200B}}), R"('\u200b')");
}

TEST(Printf, WidestAllowedWidthAndPrecision) {
    // 4096 is the largest width accepted; the table above has 4097 refused. One digit leaves 4095
    // spaces.
    const std::string wide = printf_("%4096d", {int64_t{5}});
    EXPECT_EQ(wide, std::string(4095, ' ') + "5");
    // 0.5 has an exact binary form, so the 4095 decimals after the 5 are all zeros.
    const std::string precise = printf_("%.4096f", {0.5});
    EXPECT_EQ(precise, "0.5" + std::string(4095, '0'));
    // A multi-byte text never counts more than its characters towards the width.
    EXPECT_EQ(printf_("%4s", {std::string(5000, 'x')}), std::string(5000, 'x'));
}

// libc agrees with these formats on decimal integers, plain texts and floats with
// a precision, so it serves as an oracle for every combination of flags.
TEST(Printf, AgreesWithLibcOnDecimalFormats) {
    // Some pairs hold flags that compete: in libc '-' overrides '0' and '+' overrides the space.
    const char* flagSets[] = {"",   "-",  "+",  " ",  "0", "-+", "+0",
                              " 0", "- ", "+ ", "-0", "#", "#0", "-#"};
    const char* widths[] = {"", "1", "3", "8"};
    // A lone "." means precision 0, as ".0" does. For integers a precision sets the least number
    // of digits and turns the '0' flag off, and the value 0 with precision 0 prints no digits; the
    // combinations below reach both.
    const char* precisions[] = {"", ".", ".0", ".2", ".5"};
    const int64_t ints[] = {
        0, 7, -7, 42, -12345, 1234567890123, std::numeric_limits<int64_t>::max()};
    const double floats[] = {0.0, 1.5, -2.25, 1234.5678, 1e-5, 6.02e23, -0.0};
    const char* texts[] = {"", "a", "abcdef"};
    // The longest text, 6.02e23 as %f with five decimals and a sign, takes 31 characters, so
    // snprintf does not cut any.
    char expected[128];
    for (const char* flags : flagSets) {
        for (const char* width : widths) {
            for (const char* prec : precisions) {
                const std::string spec = std::string("%") + flags + width + prec;
                for (const char* verb : {"d", "x", "X", "o"}) {
                    const std::string format = spec + verb;
                    for (int64_t v : ints) {
                        // libc reads these as unsigned: two's complement and no sign.
                        const bool signFlag =
                            std::string(flags).find_first_of("+ ") != std::string::npos;
                        // For -7 with %x the formatter would write "-7", but libc the 16 digits of
                        // the two's complement.
                        if (*verb != 'd' && (v < 0 || signFlag)) continue;
                        // '#' on a decimal is undefined there; on hex zero we keep the 0x.
                        const bool sharp = std::string(flags).find('#') != std::string::npos;
                        if (sharp && (*verb == 'd' || (v == 0 && *verb != 'o'))) continue;
                        SCOPED_TRACE(format + " " + std::to_string(v));
                        // Only libc's copy of the format gets "ll", to match the long long
                        // argument: "%8d" is passed here as "%8lld". Without it snprintf would
                        // read an argument of the wrong type, which is undefined.
                        std::snprintf(expected, sizeof expected, (spec + "ll" + verb).c_str(),
                                      static_cast<long long>(v));
                        EXPECT_EQ(printf_(format, {v}), expected);
                    }
                }
                // C leaves '0' and '#' undefined for %s, so those sets are left to the table,
                // where %05s pads "ab" to "000ab".
                if (std::string(flags).find_first_of("0#") == std::string::npos) {
                    for (const char* t : texts) {
                        const std::string format = spec + "s";
                        SCOPED_TRACE(format + " " + t);
                        std::snprintf(expected, sizeof expected, format.c_str(), t);
                        EXPECT_EQ(printf_(format, {std::string(t)}), expected);
                    }
                }
                // Without a precision %g prints the fewest digits; '#' keeps zeros in libc.
                if (*prec == '\0' || std::string(flags).find('#') != std::string::npos) continue;
                // The skip above has to stand after the integer and text loops, as it is meant to
                // pass over only these floats. For 1234.5678 a bare %g gives 1234.57 in libc,
                // which rounds to six digits.
                for (const char* verb : {"e", "E", "f", "g", "G"}) {
                    const std::string format = spec + verb;
                    for (double v : floats) {
                        SCOPED_TRACE(format + " " + std::to_string(v));
                        std::snprintf(expected, sizeof expected, format.c_str(), v);
                        EXPECT_EQ(printf_(format, {v}), expected);
                    }
                }
            }
        }
    }
}

TEST(DefaultForm, PrintsEachKindAsPrintfV) {
    struct Case {
        Value value;
        const char* want;
    };
    // The form switches to an exponent below 10^-4 and from 10^6 on: 1.5e-4 and 123456 stay plain,
    // 1e-5 and 1e6 do not. Only as many digits are printed as the value needs, so 0.1 has one and
    // 1.0 / 3 has sixteen.
    const Case cases[] = {
        {Nil{}, "<nil>"},
        {true, "true"},
        {int64_t{-12}, "-12"},
        {std::string("a b"), "a b"},
        {albumRecord(), "{Blue 1999}"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {1.5e-4, "0.00015"},
        {1e-5, "1e-05"},
        {123456.0, "123456"},
        {1e6, "1e+06"},
        {1234567.0, "1.234567e+06"},
        {1e100, "1e+100"},
        {1.0 / 3, "0.3333333333333333"},
        {INFINITY, "+Inf"},
        {-INFINITY, "-Inf"},
        {NAN, "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(defaultText(c.value), c.want);
        EXPECT_EQ(printf_("%v", {c.value}), c.want);
    }
    // %G writes a capital E. 100000 has exponent 5 and so is still printed plain.
    EXPECT_EQ(printf_("%G %g", {1e-7, 100000.0}), "1E-07 100000");
}

TEST(Print, SpacesOnlyBetweenOperandsThatAreNotTexts) {
    struct Case {
        Values args;
        const char* print;
        const char* println;
    };
    // print puts a space between two neighbours only if neither is a text: 1 and 2 give "1 2", but
    // "a", 1, "b" give "a1b". println puts one between all neighbours and ends the line, so two
    // empty texts still give a space and a newline.
    const Case cases[] = {
        {{}, "", "\n"},
        {{std::string("a"), std::string("b")}, "ab", "a b\n"},
        {{int64_t{1}, int64_t{2}}, "1 2", "1 2\n"},
        {{std::string("a"), int64_t{1}, std::string("b")}, "a1b", "a 1 b\n"},
        {{int64_t{1}, true, Nil{}, 2.5}, "1 true <nil> 2.5", "1 true <nil> 2.5\n"},
        {{std::string(), std::string()}, "", " \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.print);
        std::string out;
        appendPrint(out, c.args);
        EXPECT_EQ(out, c.print);
        // Both functions append, so the first text has to go before the second is compared.
        out.clear();
        appendPrintln(out, c.args);
        EXPECT_EQ(out, c.println);
    }
}

}  // namespace
}  // namespace shelver::templates
