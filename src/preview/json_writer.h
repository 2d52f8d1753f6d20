// A small JSON writer for the preview's documents: indented, every string escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shelver::preview {

// A byte string as a JSON string literal. Texts here are paths and tag values,
// bytes that need not be UTF-8: a byte that does not begin a well-formed sequence
// becomes U+FFFD. Quotation marks, backslashes and control characters (DEL
// included) are escaped.
std::string jsonString(std::string_view bytes);

// Writes one document, two blanks per level. The caller balances begin and end.
class JsonWriter {
  public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(std::string_view bytes);
    void number(int64_t value);
    void boolean(bool value);
    void null();
    // The document with a closing newline.
    std::string finish();

  private:
    void beforeValue();
    void open(char bracket, bool isObject);
    void close(char bracket);
    void newline(size_t depth);

    struct Level {
        bool isObject;
        bool empty;
    };
    std::string out_;
    std::vector<Level> levels_;
};

}  // namespace shelver::preview
