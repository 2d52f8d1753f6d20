/*
 * Turns template text into items on demand: next() scans from pos_ in one of two modes, plain text
 * or action, and insideAction_ selects which. A left delimiter switches to action mode and a right
 * one switches back, while comments are swallowed whole in text mode. An ordinary item is the
 * slice from start_ to pos_, so code that drops bytes, such as trim markers and trimmed blanks,
 * must move start_ along with pos_. These slices point into the caller's text, which has to
 * outlive them. The first error ends the scan, and only EOF follows it.
 */
#include "templates/lexer.h"

#include <array>
#include <optional>
#include <utility>

#include "base/hex.h"
#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver::templates {

namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr size_t kTrimMarkerLength = 2;  // a blank and '-', or '-' and a blank
constexpr size_t kDescribedChars = 10;   // longer item texts are cut in messages

constexpr std::array<std::pair<std::string_view, ItemType>, 11> kKeywords{{
    {"block", ItemType::kBlock},
    {"break", ItemType::kBreak},
    {"continue", ItemType::kContinue},
    {"define", ItemType::kDefine},
    {"else", ItemType::kElse},
    {"end", ItemType::kEnd},
    {"if", ItemType::kIf},
    {"nil", ItemType::kNil},
    {"range", ItemType::kRange},
    {"template", ItemType::kTemplate},
    {"with", ItemType::kWith},
}};

// The underscore counts as a digit in these sets, so 1_000 stays one number; whether it is well
// placed is not checked here.
constexpr std::string_view kDecimalDigits = "0123456789_";
constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF_";
constexpr std::string_view kOctalDigits = "01234567_";
constexpr std::string_view kBinaryDigits = "01_";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Letters and digits beyond ASCII are not recognised in names: the records' field
// names and the function names are all ASCII.
bool isAlphaNumeric(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The blank after '-' is required, which keeps {{-3}} the number -3 rather than a trim marker.
bool hasLeftTrimMarker(std::string_view s) {
    return s.size() >= 2 && s[0] == '-' && isSpace(s[1]);
}
bool hasRightTrimMarker(std::string_view s) {
    return s.size() >= 2 && isSpace(s[0]) && s[1] == '-';
}

size_t leftTrimLength(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && isSpace(s[n])) ++n;
    return n;
}

size_t rightTrimLength(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && isSpace(s[s.size() - 1 - n])) ++n;
    return n;
}

// The first n characters of s, each byte that is not well-formed UTF-8 counting as one.
std::string_view firstChars(std::string_view s, size_t n) {
    // i advances by whole decoded characters, so the cut never splits a multi-byte one.
    size_t i = 0;
    for (; i < s.size() && n > 0; --n) i += decodeUtf8(s, i).length;
    return s.substr(0, i);
}

}  // namespace

void appendCodePoint(std::string& out, char32_t cp) {
    out.append("U+");
    appendHex(out, cp, hexWidth(cp, 4), HexCase::kUpper);
    if (unicode::isPrint(cp)) {
        out.append(" '");
        appendUtf8(out, cp);
        out.push_back('\'');
    }
}

std::string describeItem(const Item& item) {
    if (item.type == ItemType::kEOF) return "EOF";
    if (item.type == ItemType::kError) return std::string(item.val);
    // Relies on the order of the enumerators: those after kKeyword print in angle brackets. That
    // includes kDot, so a lone dot reads <.>.
    if (item.type > ItemType::kKeyword) {
        std::string out = "<";
        out.append(item.val).push_back('>');
        return out;
    }
    const std::string_view cut = firstChars(item.val, kDescribedChars);
    if (item.val.size() > kDescribedChars) return quoteText(cut) + "...";
    return quoteText(item.val);
}

Item Lexer::next() {
    for (;;) {
        if (failed_) return Item{ItemType::kEOF, text_.size(), "EOF"};
        // A comment yields no item: scanning goes on after it, in this loop rather than
        // by recursion, however many comments follow each other.
        std::optional<Item> item = insideAction_ ? lexInsideAction() : lexText();
        if (item) return *item;
    }
}

Item Lexer::emit(ItemType type) {
    Item item{type, start_, text_.substr(start_, pos_ - start_)};
    start_ = pos_;
    return item;
}

// The returned item views errorText_, so its message lives only as long as the lexer. Setting
// failed_ stops next() from scanning again and overwriting it.
Item Lexer::error(std::string message) {
    errorText_ = std::move(message);
    failed_ = true;
    return Item{ItemType::kError, start_, errorText_};
}

// Needs pos_ on the offending character, neither past it nor at the end of the text. The callers
// that scan names know this because atTerminator() was false.
Item Lexer::badCharacter(std::string_view what) {
    std::string message(what);
    appendCodePoint(message, decodeUtf8(text_, pos_).cp);
    return error(std::move(message));
}

bool Lexer::accept(std::string_view valid) {
    if (!atEnd() && valid.find(text_[pos_]) != std::string_view::npos) {
        ++pos_;
        return true;
    }
    return false;
}

void Lexer::acceptRun(std::string_view valid) {
    while (accept(valid)) {
    }
}

bool Lexer::atRightDelim(bool* trim) const {
    const std::string_view rest = text_.substr(pos_);
    // The trimmed form is matched from its blank, so for " -}}" pos_ must stand on the blank and
    // not on the '-'.
    if (hasRightTrimMarker(rest) && rest.substr(kTrimMarkerLength).starts_with(kRightDelim)) {
        *trim = true;
        return true;
    }
    *trim = false;
    return rest.starts_with(kRightDelim);
}

// Tells whether a name, field or variable may end at pos_. ':' is in the list but '=' is not, so
// $x:=1 scans without blanks while $x=1 gives a bad character. A single '}' does not end a word;
// it takes both braces.
bool Lexer::atTerminator() const {
    if (atEnd()) return true;
    switch (text_[pos_]) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '.':
        case ',':
        case '|':
        case ':':
        case ')':
        case '(':
            return true;
        default:
            return text_.substr(pos_).starts_with(kRightDelim);
    }
}

std::optional<Item> Lexer::lexText() {
    const size_t x = text_.find(kLeftDelim, pos_);
    // With no action left, the remaining text goes out first; the following call finds start_ at
    // the end and yields EOF.
    if (x == std::string_view::npos) {
        pos_ = text_.size();
        if (pos_ > start_) return emit(ItemType::kText);
        return Item{ItemType::kEOF, text_.size(), "EOF"};
    }
    if (x > pos_) {
        pos_ = x;
        // A trim marker after the delimiter removes the blanks that end the text.
        size_t trim = 0;
        if (hasLeftTrimMarker(text_.substr(x + kLeftDelim.size()))) {
            trim = rightTrimLength(text_.substr(start_, pos_ - start_));
        }
        // Steps back over the blanks for the emit, then forward again to skip them. For "a  {{-
        // x}}", x is 3 and trim is 2: "a" is emitted with pos_ at 1, then pos_ and start_ both go
        // to 3.
        pos_ -= trim;
        Item item = emit(ItemType::kText);
        pos_ += trim;
        start_ = pos_;
        // Text made only of blanks can trim to nothing; it yields no item and the delimiter is
        // scanned at once.
        if (!item.val.empty()) return item;
    }
    return lexLeftDelim();
}

std::optional<Item> Lexer::lexLeftDelim() {
    pos_ += kLeftDelim.size();
    const bool trim = hasLeftTrimMarker(text_.substr(pos_));
    const size_t afterMarker = trim ? kTrimMarkerLength : 0;
    if (text_.substr(pos_ + afterMarker).starts_with(kLeftComment)) {
        pos_ += afterMarker;
        start_ = pos_;
        return lexComment();
    }
    // Emitted before the marker is skipped, so the item's text is "{{" with or without a '-'.
    Item item = emit(ItemType::kLeftDelim);
    insideAction_ = true;
    pos_ += afterMarker;
    start_ = pos_;
    parenDepth_ = 0;
    return item;
}

std::optional<Item> Lexer::lexComment() {
    pos_ += kLeftComment.size();
    const size_t x = text_.find(kRightComment, pos_);
    if (x == std::string_view::npos) return error("unclosed comment");
    pos_ = x + kRightComment.size();
    bool trim = false;
    // Only the right delimiter, plain or trimmed, may follow the comment, so a comment cannot
    // share its braces with an action.
    if (!atRightDelim(&trim)) return error("comment ends before closing delimiter");
    if (trim) pos_ += kTrimMarkerLength;
    pos_ += kRightDelim.size();
    if (trim) pos_ += leftTrimLength(text_.substr(pos_));
    start_ = pos_;
    return std::nullopt;
}

Item Lexer::lexRightDelim() {
    bool trim = false;
    atRightDelim(&trim);
    // Moving start_ past the blank and '-' leaves "}}" alone as the item's text.
    if (trim) {
        pos_ += kTrimMarkerLength;
        start_ = pos_;
    }
    pos_ += kRightDelim.size();
    Item item = emit(ItemType::kRightDelim);
    if (trim) {
        // Blanks after a trimmed delimiter are dropped here, so lexText() starts at the first byte
        // that is not blank.
        pos_ += leftTrimLength(text_.substr(pos_));
        start_ = pos_;
    }
    insideAction_ = false;
    return item;
}

Item Lexer::lexInsideAction() {
    bool trim = false;
    // Must come before the test for blanks, because " -}}" begins with one and would otherwise be
    // taken for a space item.
    if (atRightDelim(&trim)) {
        if (parenDepth_ == 0) return lexRightDelim();
        return error("unclosed left paren");
    }
    if (atEnd()) return error("unclosed action");
    const char c = text_[pos_];
    if (isSpace(c)) return lexSpace();
    // c is consumed before the switch, so the quote and field scanners start after their first
    // byte; numbers and identifiers step back to read it again.
    ++pos_;
    switch (c) {
        case '=':
            return emit(ItemType::kAssign);
        case ':':
            if (!accept("=")) return error("expected :=");
            return emit(ItemType::kDeclare);
        case '|':
            return emit(ItemType::kPipe);
        case '"':
            return lexQuote('"', ItemType::kString, "unterminated quoted string");
        case '`':
            return lexRawQuote();
        case '$':
            if (atTerminator()) return emit(ItemType::kVariable);
            return lexFieldOrVariable(ItemType::kVariable);
        case '\'':
            return lexQuote('\'', ItemType::kCharConstant, "unterminated character constant");
        case '(':
            ++parenDepth_;
            return emit(ItemType::kLeftParen);
        case ')':
            // A ')' without a matching '(' brings the depth to -1 and is reported here; a '(' left
            // open is reported at the right delimiter.
            if (--parenDepth_ < 0) return error("unexpected right paren");
            return emit(ItemType::kRightParen);
        case '.':
            // ".5" is a number; anything else after the dot is a field or dot itself.
            if (!atEnd() && (text_[pos_] < '0' || text_[pos_] > '9')) {
                return lexFieldOrVariable(ItemType::kField);
            }
            --pos_;
            return lexNumber();
        default:
            break;
    }
    if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
        --pos_;
        return lexNumber();
    }
    if (isAlphaNumeric(c)) {
        --pos_;
        return lexIdentifier();
    }
    if (c >= 0x20 && c < 0x7F) return emit(ItemType::kChar);
    --pos_;
    return badCharacter("unrecognized character in action: ");
}

Item Lexer::lexSpace() {
    size_t spaces = 0;
    while (!atEnd() && isSpace(text_[pos_])) {
        ++pos_;
        ++spaces;
    }
    // The last blank may belong to a trim-marked right delimiter, " -}}".
    const std::string_view fromLast = text_.substr(pos_ - 1);
    if (hasRightTrimMarker(fromLast) &&
        fromLast.substr(kTrimMarkerLength).starts_with(kRightDelim)) {
        // For "  -}}" the run covers both blanks. Giving one back makes this item a single blank
        // and leaves " -}}" whole for the next call to recognise.
        --pos_;
        if (spaces == 1) return lexRightDelim();
    }
    return emit(ItemType::kSpace);
}

// Entered after the opening quote. A backslash takes the next byte with it, so \" does not close
// the string, but a line feed is an error even after a backslash. Escapes stay undecoded in the
// item, quotes included.
Item Lexer::lexQuote(char quote, ItemType type, std::string_view unterminated) {
    for (;;) {
        if (atEnd()) return error(std::string(unterminated));
        const char c = text_[pos_++];
        if (c == '\\') {
            if (atEnd() || text_[pos_] == '\n') return error(std::string(unterminated));
            ++pos_;
        } else if (c == '\n') {
            return error(std::string(unterminated));
        } else if (c == quote) {
            return emit(type);
        }
    }
}

// A backslash has no meaning here and line feeds are allowed; only the next backquote ends the
// string.
Item Lexer::lexRawQuote() {
    const size_t end = text_.find('`', pos_);
    if (end == std::string_view::npos) return error("unterminated raw quoted string");
    pos_ = end + 1;
    return emit(ItemType::kRawString);
}

// Entered with the '.' or '$' already consumed. The scan stops at the next '.', so $x.A gives the
// variable $x and then the field .A.
Item Lexer::lexFieldOrVariable(ItemType type) {
    if (atTerminator()) return emit(type == ItemType::kVariable ? type : ItemType::kDot);
    while (!atEnd() && isAlphaNumeric(text_[pos_])) ++pos_;
    if (!atTerminator()) return badCharacter("bad character ");
    return emit(type);
}

Item Lexer::lexIdentifier() {
    while (!atEnd() && isAlphaNumeric(text_[pos_])) ++pos_;
    if (!atTerminator()) return badCharacter("bad character ");
    const std::string_view word = text_.substr(start_, pos_ - start_);
    // Whole words are compared, so "ended" stays an identifier although it begins with "end".
    for (const auto& [name, type] : kKeywords) {
        if (name == word) return emit(type);
    }
    if (word == "true" || word == "false") return emit(ItemType::kBool);
    return emit(ItemType::kIdentifier);
}

Item Lexer::lexNumber() {
    auto bad = [this] {
        return error("bad number syntax: " + quoteText(text_.substr(start_, pos_ - start_)));
    };
    if (!scanNumber()) return bad();
    const char sign = peekByte();
    // A sign outside an exponent stops the first scan. For 1+2i the first scan takes "1" and the
    // second "+2i"; 1+2 lacks the 'i' and is rejected.
    if (sign == '+' || sign == '-') {
        // A complex constant such as 1+2i: no blanks, ending in 'i'.
        if (!scanNumber() || text_[pos_ - 1] != 'i') return bad();
        return emit(ItemType::kComplex);
    }
    return emit(ItemType::kNumber);
}

// Accepts more than the number forms (the parser checks them), but stops at what
// cannot continue a number.
bool Lexer::scanNumber() {
    accept("+-");
    // The prefix picks the digit set, and the set later decides which exponent letter is allowed.
    std::string_view digits = kDecimalDigits;
    if (accept("0")) {
        if (accept("xX")) {
            digits = kHexDigits;
        } else if (accept("oO")) {
            digits = kOctalDigits;
        } else if (accept("bB")) {
            digits = kBinaryDigits;
        }
    }
    acceptRun(digits);
    if (accept(".")) acceptRun(digits);
    // In hexadecimal 'e' is itself a digit, so the exponent letter there is 'p': 1e-5 but 0x1p-2.
    if (digits == kDecimalDigits && accept("eE")) {
        accept("+-");
        acceptRun(kDecimalDigits);
    }
    if (digits == kHexDigits && accept("pP")) {
        accept("+-");
        acceptRun(kDecimalDigits);
    }
    accept("i");
    // The character that spoils the number is taken in as well, so the message for 3k quotes "3k"
    // and not just "3".
    if (!atEnd() && isAlphaNumeric(text_[pos_])) {
        ++pos_;
        return false;
    }
    return true;
}

}  // namespace shelver::templates
