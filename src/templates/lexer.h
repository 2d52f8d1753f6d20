// Splits template text into items: text, delimiters, words, numbers, strings, operators.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shelver::templates {

enum class ItemType {
    kError,         // val is the message; the lexer yields only EOF afterwards
    kBool,          // true or false
    kChar,          // a printable ASCII character with no meaning of its own, such as ','
    kCharConstant,  // 'a' with its quotes
    kComplex,       // 1+2i
    kAssign,        // =
    kDeclare,       // :=
    kEOF,
    kField,       // .Name
    kIdentifier,  // a bare word: a function name
    kLeftDelim,
    kLeftParen,
    kNumber,
    kPipe,
    kRawString,  // `text` with its quotes
    kRightDelim,
    kRightParen,
    kSpace,     // a run of spaces, tabs, carriage returns and line feeds
    kString,    // "text" with its quotes
    kText,      // plain text outside actions
    kVariable,  // $ or $name
    // The words of the language; items after this marker print as <word>.
    kKeyword,
    kBlock,
    kBreak,
    kContinue,
    kDot,
    kDefine,
    kElse,
    kEnd,
    kIf,
    kNil,
    kRange,
    kTemplate,
    kWith,
};

struct Item {
    ItemType type = ItemType::kEOF;
    size_t pos = 0;        // byte offset of the item in the text
    std::string_view val;  // the item's bytes (for kError: the message)
};

// The item as parse errors describe it: EOF, the message of an error, <word> for
// words of the language, else the quoted text (cut to ten characters).
std::string describeItem(const Item& item);

// Appends a character as U+XXXX followed by the character in single quotes when it prints.
void appendCodePoint(std::string& out, char32_t cp);

class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    Item next();

  private:
    // Each yields the next item, or nothing where scanning goes on (after a comment).
    std::optional<Item> lexText();
    std::optional<Item> lexLeftDelim();
    std::optional<Item> lexComment();
    Item lexRightDelim();
    Item lexInsideAction();
    Item lexSpace();
    Item lexQuote(char quote, ItemType type, std::string_view unterminated);
    Item lexRawQuote();
    Item lexFieldOrVariable(ItemType type);
    Item lexIdentifier();
    Item lexNumber();
    bool scanNumber();

    bool atTerminator() const;
    // Whether a right delimiter (with or without its trim marker) starts at pos_.
    bool atRightDelim(bool* trim) const;
    bool accept(std::string_view valid);
    void acceptRun(std::string_view valid);
    char peekByte() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool atEnd() const { return pos_ >= text_.size(); }

    Item emit(ItemType type);
    Item error(std::string message);
    Item badCharacter(std::string_view what);

    std::string_view text_;
    size_t start_ = 0;  // start of the item being scanned
    size_t pos_ = 0;    // scan position
    bool insideAction_ = false;
    bool failed_ = false;
    int parenDepth_ = 0;
    std::string errorText_;
};

}  // namespace shelver::templates
