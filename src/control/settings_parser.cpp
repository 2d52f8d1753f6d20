#include "control/settings_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver::control {

namespace {

enum class NameByte : uint8_t { kRejected, kAccepted, kSeparator };

struct ByteRange {
    unsigned char first;
    unsigned char last;
};

// Bytes that may stand in a name. Bytes from 80 hex up count as the Latin-1
// character of the same value, so Latin-1 names written in that encoding work.
constexpr ByteRange kNameRanges[] = {
    {'A', 'Z'},
    {'a', 'z'},
    {'0', '9'},
    {'_', '_'},
    {'.', '.'},
    // Blanks stay in names: tab, VT, FF, CR, space, and Latin-1 NEL and no-break space.
    {0x09, 0x09},
    {0x0B, 0x0D},
    {' ', ' '},
    {0x85, 0x85},
    {0xA0, 0xA0},
    // Latin-1 letters.
    {0xAA, 0xAA},
    {0xB5, 0xB5},
    {0xBA, 0xBA},
    {0xC0, 0xD6},
    {0xD8, 0xF6},
    {0xF8, 0xFF},
    // Latin-1 numerals.
    {0xB2, 0xB3},
    {0xB9, 0xB9},
    {0xBC, 0xBE},
};

constexpr std::array<NameByte, 256> makeNameByteTable() {
    std::array<NameByte, 256> table{};
    for (const ByteRange& range : kNameRanges) {
        for (unsigned b = range.first; b <= range.last; ++b) table[b] = NameByte::kAccepted;
    }
    table['='] = NameByte::kSeparator;
    table[':'] = NameByte::kSeparator;
    return table;
}

constexpr std::array<NameByte, 256> kNameBytes = makeNameByteTable();

NameByte classifyNameByte(char c) {
    return kNameBytes[static_cast<unsigned char>(c)];
}

// The blanks that may surround names, separators and unquoted values; LF is not
// one of them, since it ends a statement.
bool isBlank(char32_t cp) {
    return cp == '\t' || cp == '\v' || cp == '\f' || cp == '\r' || cp == ' ' || cp == 0x85 ||
           cp == 0xA0;
}

bool isReferenceNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <typename Pred>
size_t skipChars(std::string_view text, size_t pos, Pred pred) {
    while (pos < text.size()) {
        const Utf8Char c = decodeUtf8(text, pos);
        if (!c.valid || !pred(c.cp)) break;
        pos += c.length;
    }
    return pos;
}

size_t skipBlanks(std::string_view text, size_t pos) {
    return skipChars(text, pos, isBlank);
}

template <typename Pred>
std::string_view trimEnd(std::string_view text, Pred pred) {
    size_t keep = 0;
    for (size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decodeUtf8(text, pos);
        pos += c.length;
        if (!c.valid || !pred(c.cp)) keep = pos;
    }
    return text.substr(0, keep);
}

std::string foldLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

// A byte shown as the Latin-1 character of its value, as error messages name it.
std::string latin1Char(char c) {
    std::string out;
    appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

// Escapes of a double-quoted value, first \n and \r, then every other backslash
// pair except the one before "$", which references handle.
std::string expandEscapes(std::string_view text) {
    std::string lineEnds;
    lineEnds.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
            const char next = text[i + 1];
            if (next == 'n') {
                lineEnds.push_back('\n');
            } else if (next == 'r') {
                lineEnds.push_back('\r');
            } else {
                lineEnds.append(text.substr(i, 2));  // a pair stays whole: \\n is not LF
            }
            ++i;
            continue;
        }
        lineEnds.push_back(text[i]);
    }
    std::string out;
    out.reserve(lineEnds.size());
    for (size_t i = 0; i < lineEnds.size(); ++i) {
        if (lineEnds[i] == '\\' && i + 1 < lineEnds.size() && lineEnds[i + 1] != '$') ++i;
        out.push_back(lineEnds[i]);
    }
    return out;
}

// The rightmost "#" that follows a blank starts an inline comment; the text is
// well-formed UTF-8 here.
std::string_view cutInlineComment(std::string_view line) {
    size_t cut = line.size();
    bool afterBlank = false;
    for (size_t pos = 0; pos < line.size();) {
        const Utf8Char c = decodeUtf8(line, pos);
        if (c.cp == '#' && afterBlank) cut = pos;
        afterBlank = isBlank(c.cp);
        pos += c.length;
    }
    return line.substr(0, cut);
}

class Parser {
  public:
    Parser(std::string text, std::string_view fileName)
        : text_(std::move(text)), fileName_(fileName) {}

    Result<SettingsTable> run() {
        while (skipToStatement()) TRY(readStatement());
        return std::move(table_);
    }

  private:
    // Skips white space and comment lines; false at the end of the text.
    bool skipToStatement() {
        for (;;) {
            pos_ = skipChars(text_, pos_, unicode::isWhiteSpace);
            if (pos_ == text_.size()) return false;
            if (text_[pos_] != '#') return true;
            pos_ = text_.find('\n', pos_);
            if (pos_ == std::string::npos) return false;
        }
    }

    // "FILE:LINE: message", the line being that of the byte at pos.
    std::unexpected<Error> failAt(size_t pos, std::string_view message) const {
        const auto line = std::count(text_.begin(), text_.begin() + pos, '\n') + 1;
        return fail(std::string(fileName_) + ":" + std::to_string(line) + ": " +
                    std::string(message));
    }

    Status readStatement() {
        constexpr std::string_view kExport = "export";
        size_t start = skipBlanks(text_, pos_);
        statementStart_ = start;
        if (std::string_view(text_).substr(start, kExport.size()) == kExport) {
            const size_t after = start + kExport.size();
            if (skipBlanks(text_, after) != after) start = skipBlanks(text_, after);
        }
        size_t end = start;
        for (; end < text_.size(); ++end) {
            const NameByte kind = classifyNameByte(text_[end]);
            if (kind == NameByte::kSeparator) break;
            if (kind == NameByte::kRejected) {
                // The text shown ends at the offending byte: the rest of the file may
                // hold secrets, which must not reach a log.
                return failAt(
                    end, "unexpected character " + quoteText(latin1Char(text_[end])) +
                             " in variable name near " +
                             quoteText(std::string_view(text_).substr(start, end - start + 1)));
            }
        }
        std::string name;
        size_t valueStart = start;  // no separator: the rest is the value of the empty name
        if (end < text_.size()) {
            name =
                trimEnd(std::string_view(text_).substr(start, end - start), unicode::isWhiteSpace);
            valueStart = end + 1;
        } else if (start == text_.size()) {
            return failAt(start, "zero length string");
        }
        std::string value = TRY(readValue(skipBlanks(text_, valueStart)));
        assign(std::move(name), std::move(value), lineOf(statementStart_));
        return {};
    }

    Result<std::string> readValue(size_t start) {
        if (start == text_.size()) {
            pos_ = start;
            return std::string();
        }
        const char first = text_[start];
        if (first == '\'' || first == '"') return readQuoted(start, first);
        return readUnquoted(start);
    }

    Result<std::string> readQuoted(size_t start, char mark) {
        size_t close = start + 1;
        while (close < text_.size() && (text_[close] != mark || text_[close - 1] == '\\')) ++close;
        if (close == text_.size()) {
            const size_t lineEnd = text_.find('\n', start);
            return failAt(start,
                          "unterminated quoted value " +
                              text_.substr(start, lineEnd == std::string::npos ? std::string::npos
                                                                               : lineEnd - start));
        }
        pos_ = close + 1;
        std::string_view inner = std::string_view(text_).substr(start, close - start);
        while (!inner.empty() && inner.front() == mark) inner.remove_prefix(1);
        while (!inner.empty() && inner.back() == mark) inner.remove_suffix(1);
        if (mark == '\'') return std::string(inner);
        return expandReferences(expandEscapes(inner));
    }

    Result<std::string> readUnquoted(size_t start) {
        size_t end = text_.find_first_of("\n\r", start);
        if (end == std::string::npos) end = text_.size();
        pos_ = end;
        const std::string line = toValidUtf8(std::string_view(text_).substr(start, end - start));
        std::string_view value = cutInlineComment(line);
        value = trimEnd(value.substr(skipBlanks(value, 0)), isBlank);
        return expandReferences(value);
    }

    // $NAME, ${NAME}, $NAME} and ${NAME: the value assigned to NAME earlier in
    // this file. A backslash before "$" keeps the reference as written; a "$"
    // without a name stays as it is.
    Result<std::string> expandReferences(std::string_view text) {
        std::string out;
        out.reserve(text.size());
        size_t i = 0;
        while (i < text.size()) {
            const bool escaped = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '$';
            if (!escaped && text[i] != '$') {
                out.push_back(text[i++]);
                continue;
            }
            size_t end = i + (escaped ? 2 : 1);
            if (end < text.size() && text[end] == '{') ++end;
            const size_t nameStart = end;
            while (end < text.size() && isReferenceNameByte(text[end])) ++end;
            const std::string_view name = text.substr(nameStart, end - nameStart);
            if (end < text.size() && text[end] == '}') ++end;
            if (escaped) {
                out.append(text.substr(i + 1, end - i - 1));
            } else if (name.empty()) {
                out.append(text.substr(i, end - i));
            } else {
                TRY(appendReferenced(out, name));
            }
            i = end;
        }
        return out;
    }

    Status appendReferenced(std::string& out, std::string_view name) {
        const auto found = index_.find(std::string(name));
        // A name from the environment (HOME, say) would silently read as empty and
        // turn a path like $HOME/Music into /Music.
        if (found == index_.end()) {
            std::string message(1, '$');
            message.append(name).append(
                " is not assigned earlier in this file (settings files do not read the "
                "environment)");
            return failAt(statementStart_, message);
        }
        const std::string& value = table_[found->second].value;
        referencedBytes_ += value.size();
        if (referencedBytes_ > kMaxReferencedBytes) {
            return failAt(statementStart_, "references in settings file copy more than " +
                                               std::to_string(kMaxReferencedBytes) + " bytes");
        }
        out.append(value);
        return {};
    }

    void assign(std::string name, std::string value, size_t line) {
        const auto [found, inserted] = index_.try_emplace(name, table_.size());
        if (inserted) {
            table_.push_back(Setting{std::move(name), std::move(value), line});
        } else {
            table_[found->second].value = std::move(value);
            table_[found->second].line = line;
        }
    }

    // The line of the byte at `pos`; statements come in order, so each byte is counted once.
    size_t lineOf(size_t pos) {
        if (pos < countedTo_) {
            countedTo_ = 0;
            linesBefore_ = 0;
        }
        linesBefore_ +=
            static_cast<size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(countedTo_),
                                           text_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
        countedTo_ = pos;
        return linesBefore_ + 1;
    }

    std::string text_;
    std::string_view fileName_;
    size_t pos_ = 0;
    size_t statementStart_ = 0;  // reference errors name the line the assignment starts on
    SettingsTable table_;
    std::unordered_map<std::string, size_t> index_;
    size_t referencedBytes_ = 0;
    size_t countedTo_ = 0;    // lineOf has counted the newlines before this byte
    size_t linesBefore_ = 0;  // that many
};

}  // namespace

Result<SettingsTable> parseSettings(std::string_view text, std::string_view fileName) {
    // Editors on Windows start a UTF-8 file with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return Parser(foldLineEnds(text), fileName).run();
}

}  // namespace shelver::control
