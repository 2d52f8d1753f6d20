/*
 * Builds indented JSON text in one string, with a stack of open levels that decides where commas
 * and line breaks go. Values pass through beforeValue, which adds a separator only inside an
 * array, because in an object key has already written it. So each member needs key before its
 * value, and key and the end calls need an open level.
 */
#include "preview/json_writer.h"

#include "base/json_string.h"

namespace shelver::preview {

std::string jsonString(std::string_view bytes) {
    std::string out;
    appendJsonString(out, bytes, JsonBytes::kReplaced);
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

// The flag is read before the pop discards it. An empty container closes on its own line as [] or
// {}; otherwise the bracket goes on a new line at the parent's depth, the level count after the
// pop.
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

// Moves the text out, so the writer is spent after this call.
std::string JsonWriter::finish() {
    out_ += '\n';
    return std::move(out_);
}

}  // namespace shelver::preview
