#include "preview/json_writer.h"

#include "base/utf8.h"

namespace shelver::preview {

std::string jsonString(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = decodeUtf8(bytes, pos);
        const std::string_view raw = bytes.substr(pos, c.length);
        pos += c.length;
        if (!c.valid) {
            out += "\\ufffd";
            continue;
        }
        switch (c.cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
        }
        if (c.cp < 0x20 || c.cp == 0x7f) {
            out += "\\u00";
            out += kHex[c.cp >> 4];
            out += kHex[c.cp & 0xf];
            continue;
        }
        out += raw;
    }
    out += '"';
    return out;
}

void JsonWriter::newline(size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
}

void JsonWriter::beforeValue() {
    if (levels_.empty() || levels_.back().isObject) return;  // a key came first
    if (!levels_.back().empty) out_ += ',';
    levels_.back().empty = false;
    newline(levels_.size());
}

void JsonWriter::open(char bracket, bool isObject) {
    beforeValue();
    out_ += bracket;
    levels_.push_back({isObject, true});
}

void JsonWriter::close(char bracket) {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) newline(levels_.size());
    out_ += bracket;
}

void JsonWriter::beginObject() {
    open('{', true);
}

void JsonWriter::endObject() {
    close('}');
}

void JsonWriter::beginArray() {
    open('[', false);
}

void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::key(std::string_view name) {
    if (!levels_.back().empty) out_ += ',';
    levels_.back().empty = false;
    newline(levels_.size());
    out_ += jsonString(name);
    out_ += ": ";
}

void JsonWriter::string(std::string_view bytes) {
    beforeValue();
    out_ += jsonString(bytes);
}

void JsonWriter::number(int64_t value) {
    beforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

std::string JsonWriter::finish() {
    out_ += '\n';
    return std::move(out_);
}

}  // namespace shelver::preview
