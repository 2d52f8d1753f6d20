#include "control/json.h"

#include <charconv>
#include <optional>
#include <vector>

#include "base/hex.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver::control {

namespace {

// A number quoted in a type error is cut here: enough to tell 1.0 from 1e0 or from a
// 20-digit overflow, without echoing a huge text back.
constexpr size_t kMaxQuotedNumber = 40;

// Marks a value that fills no field: it is still checked for syntax, but not stored or
// type-checked.
constexpr size_t kNoField = static_cast<size_t>(-1);

enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::kNull:
            return "null";
        case Kind::kBoolean:
            return "boolean";
        case Kind::kNumber:
            return "number";
        case Kind::kString:
            return "string";
        case Kind::kArray:
            return "array";
        case Kind::kObject:
            return "object";
    }
    // Not reached for the kinds above; it gives the function a return value after a switch without
    // a default.
    return "value";
}

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for a character that is not a hexadecimal digit; callers test for a negative value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex(uint32_t value, int digits) {
    std::string out;
    appendHex(out, value, digits, HexCase::kUpper);
    return out;
}

// Both texts are well-formed UTF-8; compares them character by character after simple
// case folding, so "VERSION" or a key written with U+017F LONG S still matches.
bool equalFold(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Utf8Char ca = decodeUtf8(a, i);
        const Utf8Char cb = decodeUtf8(b, j);
        if (unicode::simpleCaseFold(ca.cp) != unicode::simpleCaseFold(cb.cp)) return false;
        i += ca.length;
        j += cb.length;
    }
    // Both texts must be used up, or "id" would match a longer key such as "idx".
    return i == a.size() && j == b.size();
}

using Staged = std::variant<int64_t, std::string>;

class Decoder {
  public:
    Decoder(std::string_view text, std::span<const JsonField> fields)
        : text_(text), fields_(fields), staged_(fields.size()) {}

    // The kind of the one top-level value, once the whole text is known to be JSON.
    Result<Kind> topLevelKind() {
        skipSpace();
        if (atEnd()) return endOfInput();
        const Kind kind = TRY(value(kNoField, 0));
        skipSpace();
        if (!atEnd()) return syntaxError("after the top-level value");
        return kind;
    }

    // Parses the whole text first, then reports a noted type error, then stores. That order makes
    // a syntax error near the end win over an earlier type mismatch, and leaves the targets
    // untouched on either.
    Status run() {
        skipSpace();
        if (atEnd()) return endOfInput();
        const Kind kind = TRY(value(kNoField, 0));
        // A top-level null is accepted and stages nothing, so the targets keep the values they
        // had.
        if (kind != Kind::kNull && kind != Kind::kObject) {
            noteTypeError("cannot use JSON " + std::string(kindName(kind)) +
                          " as the whole record: it takes an object or null");
        }
        skipSpace();
        // A second value, as in {} {}, is an error, not ignored.
        if (!atEnd()) return syntaxError("after the top-level value");
        if (typeError_) return fail(*typeError_);
        for (size_t i = 0; i < fields_.size(); ++i) {
            // The key was absent, null, or of a kind the field ignores; its target keeps its
            // value.
            if (!staged_[i]) continue;
            // The std::get calls match what was staged: number() stages an integer only for a
            // number field, and string and loose fields receive only strings.
            if (auto* number = std::get_if<int64_t*>(&fields_[i].target)) {
                **number = std::get<int64_t>(*staged_[i]);
            } else if (auto* loose = std::get_if<LooseText>(&fields_[i].target)) {
                *loose->text = std::move(std::get<std::string>(*staged_[i]));
            } else {
                *std::get<std::string*>(fields_[i].target) =
                    std::move(std::get<std::string>(*staged_[i]));
            }
        }
        return {};
    }

  private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // The caller must have ruled out the end of the text first.
    char peek() const { return text_[pos_]; }

    void skipSpace() {
        while (!atEnd() && isJsonSpace(peek())) ++pos_;
    }

    static std::unexpected<Error> endOfInput() { return fail("unexpected end of JSON input"); }

    // What stands at pos_, for a message: 'x', U+00E9 'é', U+000A or byte 0xFF. Only a
    // printable character is shown as itself, so a message never carries controls.
    std::string describeHere() const {
        // Printable ASCII is quoted without its code point; other characters are named by code
        // point, and a malformed byte by its value alone.
        const unsigned char b = static_cast<unsigned char>(peek());
        if (b >= 0x20 && b < 0x7F) return std::string("'") + static_cast<char>(b) + "'";
        const Utf8Char c = decodeUtf8(text_, pos_);
        if (!c.valid) return "byte 0x" + hex(b, 2);
        std::string out = "U+" + hex(c.cp, c.cp > 0xFFFF ? 5 : 4);
        if (unicode::isPrint(c.cp)) out += " '" + std::string(text_.substr(pos_, c.length)) + "'";
        return out;
    }

    // An unexpected character at pos_, or the end of the input when it is there.
    std::unexpected<Error> syntaxError(std::string_view where) const {
        if (atEnd()) return endOfInput();
        return fail("invalid JSON at byte offset " + std::to_string(pos_) + ": unexpected " +
                    describeHere() + " " + std::string(where));
    }

    // Keeps the first message only, so the error names the earliest mismatch in the text.
    void noteTypeError(std::string message) {
        if (!typeError_) typeError_ = std::move(message);
    }

    void noteFieldTypeError(size_t field, std::string_view given) {
        const std::string_view takes =
            isNumberField(field) ? "an integer in the signed 64-bit range" : "a string";
        noteTypeError("cannot use JSON " + std::string(given) + " for field \"" +
                      std::string(fields_[field].key) + "\": it takes " + std::string(takes));
    }

    bool isNumberField(size_t field) const {
        return std::holds_alternative<int64_t*>(fields_[field].target);
    }
    bool isLooseField(size_t field) const {
        return std::holds_alternative<LooseText>(fields_[field].target);
    }

    // The field a key fills: the exact key first, else one equal under case folding.
    size_t fieldFor(std::string_view key) const {
        // Two full passes, so that an exact match in a later field beats a case-folded match in an
        // earlier one.
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key == key) return i;
        }
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (equalFold(fields_[i].key, key)) return i;
        }
        return kNoField;
    }

    // Parses one value at pos_ (not at the end, space skipped) into the field, if any.
    Result<Kind> value(size_t field, int depth) {
        switch (peek()) {
            case '{':
                // The depth passed in is that of the enclosing container, 0 at the top level, so
                // the outermost object or array runs at depth 1.
                TRY(object(depth + 1));
                return typed(field, Kind::kObject);
            case '[':
                TRY(array(depth + 1));
                return typed(field, Kind::kArray);
            case '"':
                return stringValue(field);
            case 't':
                TRY(literal("true"));
                return typed(field, Kind::kBoolean);
            case 'f':
                TRY(literal("false"));
                return typed(field, Kind::kBoolean);
            case 'n':
                TRY(literal("null"));
                // With a duplicate key, a value staged earlier survives too:
                // {"version":1,"version":null} yields 1.
                return Kind::kNull;  // leaves the field as it is
            default:
                if (peek() == '-' || isDigit(peek())) return number(field);
                return syntaxError("where a value should begin");
        }
    }

    // A value kind that no field takes: a type error when it meets a field.
    Kind typed(size_t field, Kind kind) {
        // A loose field ignores these kinds without an error, and nothing is staged for it.
        if (field != kNoField && !isLooseField(field)) {
            noteFieldTypeError(field, kindName(kind));
        }
        return kind;
    }

    // Advances character by character, so the error offset points at the first one that differs:
    // "trie" fails at the "i". What follows the word is left for the caller to judge.
    Status literal(std::string_view word) {
        for (const char expected : word) {
            if (atEnd() || peek() != expected) {
                return syntaxError("in the literal " + std::string(word));
            }
            ++pos_;
        }
        return {};
    }

    Status digits() {
        if (atEnd() || !isDigit(peek())) return syntaxError("in a number, expected a digit");
        while (!atEnd() && isDigit(peek())) ++pos_;
        return {};
    }

    // Checks the JSON number grammar by hand before converting, because that grammar is narrower
    // than a general number parser's: "01", "1." and ".5" are not numbers. The syntax is checked
    // even when no field wants the value.
    Result<Kind> number(size_t field) {
        const size_t start = pos_;
        bool integral = true;
        if (peek() == '-') ++pos_;
        if (!atEnd() && peek() == '0') {
            // In "01" the number ends after the 0, and the caller then rejects the 1 as an
            // unexpected character.
            ++pos_;  // no further digits may follow a leading zero
        } else {
            TRY(digits());
        }
        if (!atEnd() && peek() == '.') {
            integral = false;
            ++pos_;
            TRY(digits());
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            // Any exponent makes the number non-integral for a number field, so 1e0 is a type
            // error although its value is whole.
            integral = false;
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
            TRY(digits());
        }
        if (field == kNoField) return Kind::kNumber;

        const std::string_view written = text_.substr(start, pos_ - start);
        if (isLooseField(field)) {
            // Stored as written, so 1.0 stays "1.0" and a number too large for 64 bits loses no
            // digits.
            staged_[field] = std::string(written);
            return Kind::kNumber;
        }
        int64_t parsed = 0;
        // Takes explicit bounds because the view is not null-terminated. 9223372036854775808 is
        // one above the largest int64_t and sets ec, which leads to the type error below.
        const auto [end, ec] =
            std::from_chars(written.data(), written.data() + written.size(), parsed);
        if (isNumberField(field) && integral && ec == std::errc() &&
            end == written.data() + written.size()) {
            staged_[field] = parsed;
            return Kind::kNumber;
        }
        std::string shown(written.substr(0, kMaxQuotedNumber));
        if (written.size() > kMaxQuotedNumber) shown += "...";
        noteFieldTypeError(field, "number " + shown);
        return Kind::kNumber;
    }

    // For a duplicate key the last string wins, as each assignment replaces the staged value. A
    // mismatch in a number field fails the record even if a later duplicate is a proper number.
    Result<Kind> stringValue(size_t field) {
        if (field == kNoField) {
            // A null target checks the string without building it.
            TRY(string(nullptr));
            return Kind::kString;
        }
        std::string decoded;
        TRY(string(&decoded));
        if (isNumberField(field)) {
            noteFieldTypeError(field, "string");
        } else {
            staged_[field] = std::move(decoded);
        }
        return Kind::kString;
    }

    // Four hexadecimal digits at `at`, if they are all there.
    std::optional<char32_t> hexQuad(size_t at) const {
        // The first test keeps the subtraction from wrapping around, since both sizes are
        // unsigned.
        if (at > text_.size() || text_.size() - at < 4) return std::nullopt;
        char32_t unit = 0;
        for (size_t i = 0; i < 4; ++i) {
            const int v = hexValue(text_[at + i]);
            if (v < 0) return std::nullopt;
            // Each digit shifts the earlier ones up four bits: "00E9" goes 0, 0, 0xE, 0xE9.
            unit = unit << 4 | static_cast<char32_t>(v);
        }
        return unit;
    }

    // The code unit of a \u escape, pos_ just after the "u".
    Result<char32_t> escapedUnit() {
        // Walks the digits one at a time so that an error points at the bad character. hexQuad, by
        // contrast, only looks and leaves the position alone.
        const size_t start = pos_;
        for (size_t i = 0; i < 4; ++i) {
            if (atEnd() || hexValue(peek()) < 0) {
                return syntaxError("in a \\u escape, expected a hexadecimal digit");
            }
            ++pos_;
        }
        // Dereferenced without a test because the loop has just checked all four digits.
        return *hexQuad(start);
    }

    // The character of a \u escape; a high surrogate takes a following low one with it.
    Result<char32_t> unicodeEscape() {
        const char32_t unit = TRY(escapedUnit());
        // A low surrogate with no high one before it is not a character; it is replaced, and the
        // decode goes on.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return kReplacementChar;
        if (unit < 0xD800 || unit > 0xDBFF) return unit;
        // Join only a well-formed low-surrogate escape; anything else is read on its own.
        if (text_.size() - pos_ >= 6 && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
            const auto low = hexQuad(pos_ + 2);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                // Skips the whole second escape, a backslash, "u" and four digits, so it is not
                // decoded again.
                pos_ += 6;
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                return 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
            }
        }
        return kReplacementChar;
    }

    // Entered with the position just after the backslash. The eight short escapes are looked up in
    // the table and "u" is handled apart; any other letter is a syntax error.
    Result<char32_t> escape() {
        static constexpr struct {
            char letter;
            char meaning;
        } kSimple[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                       {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};
        if (atEnd()) return endOfInput();
        for (const auto& simple : kSimple) {
            if (peek() == simple.letter) {
                ++pos_;
                return static_cast<char32_t>(simple.meaning);
            }
        }
        if (peek() != 'u') return syntaxError("after a backslash in a string");
        ++pos_;
        return unicodeEscape();
    }

    // A string at pos_ (the opening quote); decoded into out unless out is null.
    Status string(std::string* out) {
        ++pos_;
        for (;;) {
            if (atEnd()) return endOfInput();
            const unsigned char b = static_cast<unsigned char>(peek());
            if (b == '"') {
                ++pos_;
                return {};
            }
            if (b == '\\') {
                ++pos_;
                const char32_t cp = TRY(escape());
                if (out != nullptr) appendUtf8(*out, cp);
            } else if (b < 0x20) {
                return syntaxError("in a string, control characters must be escaped");
            } else if (b < 0x80) {
                if (out != nullptr) out->push_back(static_cast<char>(b));
                ++pos_;
            } else {
                // Malformed bytes are replaced one by one rather than refused. Together with the
                // surrogate handling in escapes this keeps decoded text well-formed UTF-8, which
                // equalFold relies on for keys.
                const Utf8Char c = decodeUtf8(text_, pos_);
                if (out != nullptr) {
                    if (c.valid) {
                        out->append(text_.substr(pos_, c.length));
                    } else {
                        appendUtf8(*out, kReplacementChar);
                    }
                }
                pos_ += c.length;
            }
        }
    }

    // Bounds the recursion through value(), object() and array(), so deeply nested input ends in
    // an error instead of exhausting the stack. It runs before the bracket is consumed, so the
    // offset is that of the bracket.
    Status checkDepth(int depth) const {
        if (depth > kMaxJsonDepth) {
            return fail("invalid JSON at byte offset " + std::to_string(pos_) +
                        ": nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        return {};
    }

    // Only members of the top-level object fill fields; nested ones are checked and skipped.
    Status object(int depth) {
        TRY(checkDepth(depth));
        ++pos_;
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return {};
        }
        for (;;) {
            if (atEnd() || peek() != '"') return syntaxError("where an object key should begin");
            size_t field = kNoField;
            // An object inside a top-level array is at depth 2, so its keys fill nothing either.
            if (depth == 1) {
                std::string key;
                TRY(string(&key));
                field = fieldFor(key);
            } else {
                TRY(string(nullptr));
            }
            skipSpace();
            if (atEnd() || peek() != ':') return syntaxError("after an object key, expected ':'");
            ++pos_;
            skipSpace();
            // value() reads the current character at once, so the end must be ruled out here.
            if (atEnd()) return endOfInput();
            TRY(value(field, depth));
            skipSpace();
            if (atEnd()) return endOfInput();
            if (peek() == '}') {
                ++pos_;
                return {};
            }
            if (peek() != ',') return syntaxError("after an object member, expected ',' or '}'");
            // The loop goes back to demanding a key, which makes a trailing comma, as in
            // {"id":1,}, a syntax error.
            ++pos_;
            skipSpace();
        }
    }

    Status array(int depth) {
        TRY(checkDepth(depth));
        ++pos_;
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return {};
        }
        for (;;) {
            if (atEnd()) return endOfInput();
            // Elements never fill a field, even when the array is itself the value of one; typed()
            // has the say on the array as a whole.
            TRY(value(kNoField, depth));
            skipSpace();
            if (atEnd()) return endOfInput();
            if (peek() == ']') {
                ++pos_;
                return {};
            }
            if (peek() != ',') return syntaxError("after an array element, expected ',' or ']'");
            // After a comma another value must follow, so [1,] fails in value() at the closing
            // bracket.
            ++pos_;
            skipSpace();
        }
    }

    std::string_view text_;
    std::span<const JsonField> fields_;
    size_t pos_ = 0;
    // One slot per field, at the same index as in fields_; empty until a usable value is met.
    std::vector<std::optional<Staged>> staged_;
    std::optional<std::string> typeError_;
};

}  // namespace

// The targets must be valid pointers for the length of the call. On failure none of them has been
// written.
Status decodeJsonRecord(std::string_view text, std::span<const JsonField> fields) {
    return Decoder(text, fields).run();
}

Result<std::string_view> jsonValueKind(std::string_view text) {
    return kindName(TRY(Decoder(text, {}).topLevelKind()));
}

}  // namespace shelver::control
