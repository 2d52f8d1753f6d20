/*
 * Gives template values their type names, default text and truth by visiting the variant with one
 * overload for each alternative, so a new alternative needs an overload in each visitor. Records
 * print by recursion through their fields.
 */
#include "templates/value.h"

#include <charconv>
#include <cstdio>

#include "templates/float_text.h"

namespace shelver::templates {

// A linear search in which the first of duplicate names wins. The pointer refers into the record
// and lasts only as long as its fields stay unchanged; null means no such field.
const Value* Record::find(std::string_view name) const {
    for (const Field& f : fields) {
        if (f.name == name) return &f.value;
    }
    return nullptr;
}

std::string_view typeName(const Value& v) {
    struct Visitor {
        std::string_view operator()(const Nil&) const { return "nil"; }
        std::string_view operator()(bool) const { return "bool"; }
        std::string_view operator()(int64_t) const { return "int"; }
        std::string_view operator()(double) const { return "float64"; }
        std::string_view operator()(const std::string&) const { return "string"; }
        // The record pointer is dereferenced here and in appendDefault, so it must not be null.
        std::string_view operator()(const RecordPtr& r) const { return r->typeName; }
    };
    return std::visit(Visitor{}, v);
}

void appendDefault(std::string& out, const Value& v) {
    struct Visitor {
        std::string& out;
        void operator()(const Nil&) const { out.append("<nil>"); }
        void operator()(bool b) const { out.append(b ? "true" : "false"); }
        void operator()(int64_t i) const {
            // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion
            // cannot run out of room.
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, i);
            out.append(buf, r.ptr);
        }
        void operator()(double d) const { appendFloat(out, d, 'g', -1); }
        void operator()(const std::string& s) const { out.append(s); }
        // Fields appear without their names: 1, "a" and nil give {1 a <nil>}.
        void operator()(const RecordPtr& r) const {
            out.push_back('{');
            for (size_t i = 0; i < r->fields.size(); ++i) {
                if (i > 0) out.push_back(' ');
                appendDefault(out, r->fields[i].value);
            }
            out.push_back('}');
        }
    };
    std::visit(Visitor{out}, v);
}

std::string defaultText(const Value& v) {
    std::string out;
    appendDefault(out, v);
    return out;
}

bool isTrue(const Value& v) {
    struct Visitor {
        bool operator()(const Nil&) const { return false; }
        bool operator()(bool b) const { return b; }
        bool operator()(int64_t i) const { return i != 0; }
        // Negative zero counts as false, NaN as true, because NaN compares unequal to 0.
        bool operator()(double d) const { return d != 0; }
        bool operator()(const std::string& s) const { return !s.empty(); }
        bool operator()(const RecordPtr&) const { return true; }
    };
    return std::visit(Visitor{}, v);
}

}  // namespace shelver::templates
