// Values that templates compute with: texts, integers, floats, booleans, nil, records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shelver::templates {

struct Record;
using RecordPtr = std::shared_ptr<const Record>;

struct Nil {
    bool operator==(const Nil&) const = default;
};

// Integers are signed 64-bit ("int" in messages); texts are byte strings.
using Value = std::variant<Nil, bool, int64_t, double, std::string, RecordPtr>;

struct Field {
    std::string_view name;  // names are string literals of the record's type
    Value value;
};

// A record: its type name and its fields in declared order.
struct Record {
    std::string_view typeName;
    std::vector<Field> fields;

    const Value* find(std::string_view name) const;
};

// The type name as messages print it: "string", "int", "float64", "bool", "nil",
// or the record's type name.
std::string_view typeName(const Value& v);

// The default printed form: texts as they are, integers in decimal, booleans as
// true/false, nil as <nil>, a record as {v1 v2 ...}.
void appendDefault(std::string& out, const Value& v);
std::string defaultText(const Value& v);

// Truth: false, 0, 0.0, nil and the empty text are empty; all else is non-empty.
bool isTrue(const Value& v);

}  // namespace shelver::templates
