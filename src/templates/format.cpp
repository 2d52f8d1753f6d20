/*
 * Formats template values in the manner of printf and print. Printer::run copies the literal text,
 * reads flags, width, precision and argument index of one verb into f_, and hands the chosen
 * argument to printArg, which picks a fmt method by the kind of value. Those methods build their
 * text and mostly end in pad or padSpaces, which apply the width. The flags are shared state: they
 * must be set before printArg runs and stay in force for nested record fields. A mismatch adds a
 * marker to the output and formatting goes on.
 */
#include "templates/format.h"

#include <cstdint>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "templates/float_text.h"
#include "templates/quoting.h"

namespace shelver::templates {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

// The range D800 to DFFF holds the UTF-16 surrogates, which are no characters of their own and
// have no UTF-8 form.
bool isValidCodePoint(int64_t v) {
    return v >= 0 && v <= kMaxCodePoint && !(v >= 0xD800 && v <= 0xDFFF);
}

// Widths count characters, not bytes: a two-byte é takes one column. The loop moves on by the
// decoded length, so decodeUtf8 must report at least one byte for broken input too.
size_t countChars(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) i += decodeUtf8(s, i).length;
    return n;
}

// Writes exactly the given number of digits, highest first, with leading zeros: 10 in two digits
// is 0A. Higher bits of value are dropped, so the caller must ask for enough digits. Entry 16 of a
// table is not a digit but the letter for the 0x prefix.
void appendHex(std::string& out, uint64_t value, int digits, std::string_view table) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(table[(value >> shift) & 0xF]);
    }
}

// The state of one verb. wid and prec count only when their present flag is set, which keeps a
// precision of 0 apart from none at all.
struct Flags {
    bool minus = false;
    bool plus = false;
    bool sharp = false;
    bool space = false;
    bool zero = false;
    bool plusV = false;   // %+v: field names in records
    bool sharpV = false;  // %#v: quoted texts, typed records
    bool widPresent = false;
    bool precPresent = false;
    int wid = 0;
    int prec = 0;
};

// Keeps a reference to the caller's string and appends to it as it goes, so that string must
// outlive the printer.
class Printer {
  public:
    explicit Printer(std::string& out) : out_(out) {}

    void run(std::string_view format, std::span<const Value> args);

  private:
    // A count of zero or less writes nothing, so callers may pass the plain difference between
    // width and length.
    void writePadding(int n) {
        if (n > 0) out_.append(static_cast<size_t>(n), f_.zero && !f_.minus ? '0' : ' ');
    }
    void pad(std::string_view s);
    void padSpaces(std::string_view s);

    void printArg(const Value& v, char32_t verb);
    void printRecord(const Record& r, char32_t verb);
    void badVerb(const Value& v, char32_t verb);

    void fmtInteger(int64_t v, int base, char32_t verb, std::string_view digits);
    void fmtChar(int64_t v);
    void fmtQuotedChar(int64_t v);
    void fmtUnicode(int64_t v);
    void fmtText(std::string_view s);
    void fmtHexText(std::string_view s, std::string_view digits);
    void fmtQuoted(std::string_view s);
    void fmtFloat(double v, char verb, int prec);

    std::string_view truncate(std::string_view s) const;

    std::string& out_;
    Flags f_;
};

void Printer::pad(std::string_view s) {
    if (!f_.widPresent || f_.wid == 0) {
        out_.append(s);
        return;
    }
    // The count is capped before the cast so that a huge text cannot overflow an int. As wid is
    // never above the cap, a longer text gives zero or less and so no padding. Width 5 with "abc"
    // leaves 2.
    const int width = f_.wid - static_cast<int>(std::min<size_t>(countChars(s), kMaxFormatWidth));
    if (f_.minus) {
        out_.append(s);
        writePadding(width);
    } else {
        writePadding(width);
        out_.append(s);
    }
}

// For texts that zeros on the left would spoil, or that already hold their zeros, such as "U+0041"
// or "<nil>". The flag is put back because later fields of the same record still need it.
void Printer::padSpaces(std::string_view s) {
    const bool zero = f_.zero;
    f_.zero = false;
    pad(s);
    f_.zero = zero;
}

// The precision counts characters, so the cut never falls inside a multi-byte one. Without a
// precision the whole text is returned; the result is a view into s.
std::string_view Printer::truncate(std::string_view s) const {
    if (!f_.precPresent) return s;
    size_t i = 0;
    for (int n = 0; n < f_.prec && i < s.size(); ++n) i += decodeUtf8(s, i).length;
    return s.substr(0, i);
}

void Printer::fmtInteger(int64_t v, int base, char32_t verb, std::string_view digits) {
    const bool negative = v < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
    // counterpart does not fit the signed type.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string body;  // digits, least significant first
    // Precision 0 prints no digits for zero, only sign and padding.
    if (!(f_.precPresent && f_.prec == 0 && u == 0)) {
        do {
            body.push_back(digits[u % static_cast<unsigned>(base)]);
            u /= static_cast<unsigned>(base);
        } while (u != 0);
    }
    // body is reversed at the end, so zeros appended here come out in front: %.5d of 42 gives
    // 00042.
    if (f_.precPresent && body.size() < static_cast<size_t>(f_.prec)) {
        body.append(static_cast<size_t>(f_.prec) - body.size(), '0');
    }
    std::string prefix;
    if (negative) {
        prefix.push_back('-');
    } else if (f_.plus) {
        prefix.push_back('+');
    } else if (f_.space) {
        prefix.push_back(' ');
    }
    if (f_.sharp) {
        switch (base) {
            case 2:
                if (!body.empty()) prefix.append("0b");
                break;
            case 8:
                // body.back() is the leading digit. A zero placed there by the precision already
                // marks the number as octal, so %#.3o of 8 gives 010 without another one.
                if (body.empty() || body.back() != '0') prefix.push_back('0');
                break;
            case 16:
                if (!body.empty()) {
                    prefix.push_back('0');
                    prefix.push_back(digits[16]);
                }
                break;
            default:
                break;
        }
    }
    if (verb == 'O') prefix.append("0o");
    // Zero padding fills the width between sign and digits, unless a precision
    // already fixes the number of digits.
    if (f_.zero && !f_.minus && f_.widPresent && !f_.precPresent) {
        // %06d of -42 has a prefix of one character and two digits, so three zeros are added and
        // the result is -00042.
        const size_t used = prefix.size() + body.size();
        if (used < static_cast<size_t>(f_.wid))
            body.append(static_cast<size_t>(f_.wid) - used, '0');
    }
    std::string text = std::move(prefix);
    text.append(body.rbegin(), body.rend());
    // The zeros are already in the text. Plain pad could put further ones before the sign.
    padSpaces(text);
}

// A number that is no valid code point, such as -1 or a surrogate, prints as the replacement
// character instead of a marker.
void Printer::fmtChar(int64_t v) {
    std::string text;
    appendUtf8(text, isValidCodePoint(v) ? static_cast<char32_t>(v) : kReplacementChar);
    pad(text);
}

void Printer::fmtQuotedChar(int64_t v) {
    const char32_t cp = isValidCodePoint(v) ? static_cast<char32_t>(v) : kReplacementChar;
    std::string text = "'";
    if (f_.sharp && unicode::isPrint(cp)) {
        appendUtf8(text, cp);
    } else {
        // A plus narrows the characters left as they are to ASCII; otherwise printable ones stay
        // too.
        appendEscapedChar(text, cp, '\'', f_.plus ? QuoteRange::kAscii : QuoteRange::kPrintable);
    }
    text.push_back('\'');
    pad(text);
}

void Printer::fmtUnicode(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    // Counts the hex digits needed. The bound of 16 ends the loop before a shift by 64 bits, which
    // would be undefined. A negative number wraps to a large unsigned one and takes all 16 digits.
    int digits = 1;
    while (digits < 16 && (u >> (digits * 4)) != 0) ++digits;
    int width = 4;
    // The precision is a minimum and can only raise the usual four digits: 0x41 gives U+0041, and
    // with %.6U it gives U+000041.
    if (f_.precPresent && f_.prec > width) width = f_.prec;
    std::string text = "U+";
    if (digits < width) text.append(static_cast<size_t>(width - digits), '0');
    appendHex(text, u, digits, kUpperDigits);
    if (f_.sharp && isValidCodePoint(v) && unicode::isPrint(static_cast<char32_t>(v))) {
        text.append(" '");
        appendUtf8(text, static_cast<char32_t>(v));
        text.push_back('\'');
    }
    padSpaces(text);
}

// With %#v a text is quoted like %q. f_.sharp is already cleared then, so fmtQuoted does not pick
// the backquoted form.
void Printer::fmtText(std::string_view s) {
    if (f_.sharpV) {
        fmtQuoted(s);
        return;
    }
    pad(truncate(s));
}

void Printer::fmtHexText(std::string_view s, std::string_view digits) {
    // Here the precision limits the bytes read from the text, not the digits written: %.2x of
    // "abc" gives 6162.
    size_t length = s.size();
    if (f_.precPresent && static_cast<size_t>(f_.prec) < length)
        length = static_cast<size_t>(f_.prec);
    std::string text;
    if (f_.sharp) {
        text.push_back('0');
        text.push_back(digits[16]);
    }
    for (size_t i = 0; i < length; ++i) {
        // With a space flag each byte stands alone and # repeats the prefix: "hi" gives 6869 for
        // %x, 68 69 for "% x" and 0x68 0x69 for "%# x".
        if (f_.space && i > 0) {
            text.push_back(' ');
            if (f_.sharp) {
                text.push_back('0');
                text.push_back(digits[16]);
            }
        }
        appendHex(text, static_cast<unsigned char>(s[i]), 2, digits);
    }
    // No bytes means no digits, so the prefix written above must go as well. The width still
    // applies.
    if (length == 0) text.clear();
    pad(text);
}

void Printer::fmtQuoted(std::string_view s) {
    // The cut comes before the quoting, so the precision counts characters of the source and the
    // closing quote is always kept.
    s = truncate(s);
    std::string text;
    if (f_.sharp && canBackquote(s)) {
        text.push_back('`');
        text.append(s);
        text.push_back('`');
    } else if (f_.plus) {
        appendQuotedAscii(text, s);
    } else {
        appendQuoted(text, s);
    }
    pad(text);
}

void Printer::fmtFloat(double v, char verb, int prec) {
    // prec is the default for the verb; a precision in the format wins over it.
    if (f_.precPresent) prec = f_.prec;
    std::string num;
    appendFloat(num, v, verb, prec);
    // From here on num starts with exactly one sign character, so num[1] is the first character of
    // the number itself. The checks below depend on that.
    if (num.front() != '-' && num.front() != '+') num.insert(num.begin(), '+');
    if (f_.space && num.front() == '+' && !f_.plus) num.front() = ' ';
    if (num[1] == 'I' || num[1] == 'N') {
        // Infinities and NaN are no digits to pad with zeros; NaN has no sign unless asked.
        if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
        padSpaces(num);
        return;
    }
    std::string_view text = num;
    // The plus added above was only a help for the checks and goes away unless the format asked
    // for it. An infinity has returned by now and keeps its plus.
    if (!f_.plus && text.front() == '+') text.remove_prefix(1);
    const bool sign = text.front() == '-' || text.front() == '+' || text.front() == ' ';
    if (sign && f_.zero && !f_.minus && f_.widPresent &&
        static_cast<size_t>(f_.wid) > text.size()) {
        // The sign goes before the zeros.
        out_.push_back(text.front());
        // %08.2f of -3.5 has the text -3.50, five characters long, so three zeros follow the sign
        // and the result is -0003.50.
        writePadding(f_.wid - static_cast<int>(text.size()));
        out_.append(text.substr(1));
        return;
    }
    pad(text);
}

// Writes a marker such as %!d(string=x). The value is printed with v under the flags still in
// force. This cannot recurse without end, because printArg accepts v for every kind of value and
// so does not come back here.
void Printer::badVerb(const Value& v, char32_t verb) {
    out_.append("%!");
    appendUtf8(out_, verb);
    out_.push_back('(');
    if (std::holds_alternative<Nil>(v)) {
        out_.append("<nil>");
    } else {
        out_.append(typeName(v));
        out_.push_back('=');
        printArg(v, 'v');
    }
    out_.push_back(')');
}

// Width and precision apply to each field, not to the record as a whole. The same value gives {1
// x} with %v, {A:1 B:x} with %+v, and the type name, commas and quoted texts with %#v.
void Printer::printRecord(const Record& r, char32_t verb) {
    if (f_.sharpV) out_.append(r.typeName);
    out_.push_back('{');
    for (size_t i = 0; i < r.fields.size(); ++i) {
        if (i > 0) out_.append(f_.sharpV ? ", " : " ");
        if (f_.plusV || f_.sharpV) {
            out_.append(r.fields[i].name);
            out_.push_back(':');
        }
        // The verb is passed on unchanged, so a field that does not suit it gets its own marker:
        // %d on the fields 1 and "x" gives {1 %!d(string=x)}.
        printArg(r.fields[i].value, verb);
    }
    out_.push_back('}');
}

void Printer::printArg(const Value& v, char32_t verb) {
    // T asks for the type and fits every kind of value, so it is handled before the visitor looks
    // at the content.
    if (verb == 'T') {
        padSpaces(std::holds_alternative<Nil>(v) ? "<nil>" : typeName(v));
        return;
    }
    // One overload per alternative of Value. v is kept next to the unpacked content because
    // badVerb needs the whole value to name its type.
    struct Visitor {
        Printer& p;
        const Value& v;
        char32_t verb;
        void operator()(const Nil&) const {
            if (verb == 'v') {
                p.padSpaces("<nil>");
            } else {
                p.badVerb(v, verb);
            }
        }
        void operator()(bool b) const {
            if (verb == 't' || verb == 'v') {
                p.pad(b ? "true" : "false");
            } else {
                p.badVerb(v, verb);
            }
        }
        void operator()(int64_t i) const {
            switch (verb) {
                case 'v':
                case 'd':
                    p.fmtInteger(i, 10, verb, kLowerDigits);
                    break;
                case 'b':
                    p.fmtInteger(i, 2, verb, kLowerDigits);
                    break;
                case 'o':
                case 'O':
                    p.fmtInteger(i, 8, verb, kLowerDigits);
                    break;
                case 'x':
                    p.fmtInteger(i, 16, verb, kLowerDigits);
                    break;
                case 'X':
                    // The upper-case table also supplies the X of the prefix, so %#X of 255 gives
                    // 0XFF.
                    p.fmtInteger(i, 16, verb, kUpperDigits);
                    break;
                case 'c':
                    p.fmtChar(i);
                    break;
                case 'q':
                    p.fmtQuotedChar(i);
                    break;
                case 'U':
                    p.fmtUnicode(i);
                    break;
                default:
                    p.badVerb(v, verb);
                    break;
            }
        }
        void operator()(double d) const {
            switch (verb) {
                case 'v':
                    // A precision of -1 asks appendFloat for the shortest digits, as for g below,
                    // while e and f default to six decimals.
                    p.fmtFloat(d, 'g', -1);
                    break;
                case 'g':
                case 'G':
                    p.fmtFloat(d, static_cast<char>(verb), -1);
                    break;
                case 'e':
                case 'E':
                case 'f':
                case 'F':
                    p.fmtFloat(d, static_cast<char>(verb), 6);
                    break;
                default:
                    p.badVerb(v, verb);
                    break;
            }
        }
        void operator()(const std::string& s) const {
            switch (verb) {
                case 'v':
                case 's':
                    p.fmtText(s);
                    break;
                case 'x':
                    p.fmtHexText(s, kLowerDigits);
                    break;
                case 'X':
                    p.fmtHexText(s, kUpperDigits);
                    break;
                case 'q':
                    p.fmtQuoted(s);
                    break;
                default:
                    p.badVerb(v, verb);
                    break;
            }
        }
        // The pointer is dereferenced without a check, so a record value must never hold a null
        // one.
        void operator()(const RecordPtr& r) const { p.printRecord(*r, verb); }
    };
    std::visit(Visitor{*this, v, verb}, v);
}

// A width or precision written as digits; false when it exceeds kMaxFormatWidth
// (all its digits are consumed all the same).
bool parseNumber(std::string_view format, size_t& i, int& value) {
    bool fits = true;
    value = 0;
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
        // Once the value is too large the remaining digits are only skipped. The largest sum ever
        // formed is 40969, so the int cannot overflow however long the number is.
        if (!fits) continue;
        value = value * 10 + (format[i] - '0');
        if (value > kMaxFormatWidth) fits = false;
    }
    if (!fits) value = 0;
    // No digits at all also count as fitting, with value 0. That makes "%.f" mean precision 0;
    // parseArgIndex has to check for an empty number itself.
    return fits;
}

// Where the next verb takes its argument from.
struct ArgCursor {
    // Position of the next argument. It carries over from verb to verb, and an explicit index
    // moves it for the verbs after it too: "%[2]d %d" prints the second and the third argument.
    size_t next = 0;
    bool reordered = false;  // an explicit index was used: leftovers are not reported
    bool good = true;        // false after a bad explicit index, until the verb
};

// A width or precision taken from an argument ('*'); false unless an int in range.
bool numberFromArg(std::span<const Value> args, ArgCursor& cursor, int& value) {
    value = 0;
    if (cursor.next >= args.size()) return false;
    // The argument is used up even if it turns out not to be a usable number, so the verb still
    // gets the one after it.
    const Value& v = args[cursor.next++];
    const int64_t* n = std::get_if<int64_t>(&v);
    // Negative numbers pass: the caller reads a negative width as left alignment and rejects a
    // negative precision.
    if (n == nullptr || *n > kMaxFormatWidth || *n < -kMaxFormatWidth) return false;
    value = static_cast<int>(*n);
    return true;
}

// An explicit argument index "[n]" (from 1) at i, if there is one; true when it was
// well-formed, whether in range or not. A malformed one consumes only the '[' and
// its digits, so that it cannot swallow the text after it.
bool parseArgIndex(std::string_view format, size_t& i, size_t argCount, ArgCursor& cursor) {
    if (i >= format.size() || format[i] != '[') return false;
    cursor.reordered = true;
    size_t k = i + 1;
    int n = 0;
    const bool fits = parseNumber(format, k, n);
    // In "%[x]d" no digit follows the bracket, so reading goes on at x. That becomes the verb and
    // prints %!x(BADINDEX), and "]d" follows as plain text.
    if (!fits || k == i + 1 || k >= format.size() || format[k] != ']') {
        cursor.good = false;
        i = k;
        return false;
    }
    i = k + 1;
    // An index out of range leaves next where it was and only clears good, so the verb prints
    // BADINDEX but later verbs carry on from the old position.
    if (n >= 1 && static_cast<size_t>(n) <= argCount) {
        cursor.next = static_cast<size_t>(n) - 1;
        return true;
    }
    cursor.good = false;
    return true;
}

void Printer::run(std::string_view format, std::span<const Value> args) {
    ArgCursor cursor;
    size_t i = 0;
    const size_t end = format.size();
    while (i < end) {
        const size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out_.append(format.substr(i));
            break;
        }
        out_.append(format.substr(i, percent - i));
        i = percent + 1;
        // Nothing of the previous verb may leak into this one. Of the cursor only good is reset;
        // next and reordered last for the whole format.
        f_ = Flags{};
        cursor.good = true;

        for (; i < end; ++i) {
            const char c = format[i];
            if (c == '#') {
                f_.sharp = true;
            } else if (c == '0') {
                f_.zero = true;
            } else if (c == '+') {
                f_.plus = true;
            } else if (c == '-') {
                f_.minus = true;
            } else if (c == ' ') {
                f_.space = true;
            } else {
                break;
            }
        }
        if (f_.minus) f_.zero = false;  // zeros pad only on the left

        // An index names the argument of what follows it: a '*' or the verb.
        bool afterIndex = parseArgIndex(format, i, args.size(), cursor);
        if (i < end && format[i] == '*') {
            ++i;
            // On failure wid is 0 and the verb is still printed after the marker, just without a
            // width.
            f_.widPresent = numberFromArg(args, cursor, f_.wid);
            if (!f_.widPresent) out_.append("%!(BADWIDTH)");
            // A width of -5 acts like the minus flag with width 5. Zero padding must be switched
            // off here again, because the check after the flags has already passed.
            if (f_.wid < 0) {
                f_.wid = -f_.wid;
                f_.minus = true;
                f_.zero = false;
            }
            // The star has used the index, so the verb may have one of its own, as in "%[2]*[1]d".
            afterIndex = false;
        } else if (i < end && format[i] >= '0' && format[i] <= '9') {
            f_.widPresent = parseNumber(format, i, f_.wid);
            if (!f_.widPresent) out_.append("%!(BADWIDTH)");
            if (afterIndex) cursor.good = false;  // "%[2]5d": the index belongs before the width
        }

        if (i < end && format[i] == '.') {
            ++i;
            // An index directly before the point belongs to neither a star nor the verb, so
            // "%[1].2f" prints BADINDEX.
            if (afterIndex) cursor.good = false;
            afterIndex = parseArgIndex(format, i, args.size(), cursor);
            if (i < end && format[i] == '*') {
                ++i;
                f_.precPresent = numberFromArg(args, cursor, f_.prec);
                // A negative precision has no meaning. Clearing the present flag makes it print
                // the marker below, and the verb then runs as if no precision was given.
                if (f_.prec < 0) {
                    f_.prec = 0;
                    f_.precPresent = false;
                }
                if (!f_.precPresent) out_.append("%!(BADPREC)");
                afterIndex = false;
            } else {
                f_.precPresent = parseNumber(format, i, f_.prec);
                if (!f_.precPresent) out_.append("%!(BADPREC)");
            }
        }
        // Skipped when an index was just read, as a second one in a row is not allowed and its
        // bracket is then taken as the verb.
        if (!afterIndex) parseArgIndex(format, i, args.size(), cursor);

        if (i >= end) {
            // Leaving the loop does not skip the check for unused arguments below, so a lone "%"
            // with one argument prints both markers.
            out_.append("%!(NOVERB)");
            break;
        }
        const Utf8Char verb = decodeUtf8(format, i);
        i += verb.length;
        // Tested before the argument checks, so a percent sign prints even when no arguments are
        // left or the index was bad.
        if (verb.cp == '%') {
            out_.push_back('%');  // takes no argument and ignores width and precision
            continue;
        }
        // The cursor stays put here, so once the arguments have run out every later verb that
        // needs one reports MISSING as well.
        if (!cursor.good || cursor.next >= args.size()) {
            out_.append("%!");
            appendUtf8(out_, verb.cp);
            out_.append(cursor.good ? "(MISSING)" : "(BADINDEX)");
            continue;
        }
        // For v the plus and sharp flags choose the layout and must not reach the numbers inside:
        // %+v of a record with A = 5 gives {A:5}, not {A:+5}.
        if (verb.cp == 'v') {
            f_.plusV = f_.plus;
            f_.plus = false;
            f_.sharpV = f_.sharp;
            f_.sharp = false;
        }
        printArg(args[cursor.next++], verb.cp);
    }

    if (!cursor.reordered && cursor.next < args.size()) {
        // The flags of the last verb would otherwise shape the leftovers, for example by padding
        // them to its width.
        f_ = Flags{};
        out_.append("%!(EXTRA ");
        for (size_t k = cursor.next; k < args.size(); ++k) {
            if (k > cursor.next) out_.append(", ");
            if (std::holds_alternative<Nil>(args[k])) {
                out_.append("<nil>");
            } else {
                out_.append(typeName(args[k]));
                out_.push_back('=');
                printArg(args[k], 'v');
            }
        }
        out_.push_back(')');
    }
}

}  // namespace

// format must not be a view into out, because appending may move the string's storage while the
// format is still being read.
void appendPrintf(std::string& out, std::string_view format, std::span<const Value> args) {
    Printer(out).run(format, args);
}

std::string formatPrintf(std::string_view format, std::span<const Value> args) {
    std::string out;
    appendPrintf(out, format, args);
    return out;
}

void appendPrint(std::string& out, std::span<const Value> args) {
    bool prevText = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool isText = std::holds_alternative<std::string>(args[i]);
        // The arguments 1, 2, "a", 3 give "1 2a3": only the first two have no text on either side
        // of the gap.
        if (i > 0 && !isText && !prevText) out.push_back(' ');
        appendDefault(out, args[i]);
        prevText = isText;
    }
}

// Unlike appendPrint this puts a space next to texts too. Without arguments the result is just the
// line feed.
void appendPrintln(std::string& out, std::span<const Value> args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out.push_back(' ');
        appendDefault(out, args[i]);
    }
    out.push_back('\n');
}

}  // namespace shelver::templates
