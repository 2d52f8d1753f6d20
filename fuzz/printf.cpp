// Fuzzes printf and the template functions on a format text and a list of values
// decoded from the input; checks the output bound and that %v and %q agree with
// the default form and the message quoting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "base/utf8.h"
#include "templates/format.h"
#include "templates/functions.h"
#include "templates/quoting.h"

using namespace shelver;
using namespace shelver::templates;

namespace {

// Bytes left over after the eighth value are ignored.
constexpr size_t kMaxArgs = 8;

// Argument script after the first NUL: a kind byte, then its payload.
std::vector<Value> decodeArgs(std::string_view s) {
    // Decoding cannot fail: when the input ends inside a payload, the value comes from the kind
    // byte alone or the string is shorter, so any bytes give some list.
    std::vector<Value> args;
    size_t i = 0;
    while (i < s.size() && args.size() < kMaxArgs) {
        const auto kind = static_cast<unsigned char>(s[i++]);
        switch (kind % 6) {
            case 0:
                args.emplace_back(Nil{});
                break;
            case 1:
                // Only the remainder picks the case, which leaves the top bit free to carry the
                // value: 0x01 gives false, and 0x85, also 1 modulo 6, gives true.
                args.emplace_back(bool(kind & 0x80));
                break;
            case 2: {
                // The kind byte doubles as a small signed value, so 0x80 gives -128. With bit 0x40
                // set, as in 0x44, the next eight bytes replace it, or it stays 68 when fewer are
                // left.
                int64_t v = static_cast<int8_t>(kind);
                if (kind & 0x40 && i + 8 <= s.size()) {
                    std::memcpy(&v, s.data() + i, 8);
                    i += 8;
                }
                args.emplace_back(v);
                break;
            }
            case 3: {
                // The eight bytes are taken as a raw bit pattern, so NaN and the infinities can
                // occur as well.
                double d = kind;
                if (i + 8 <= s.size()) {
                    std::memcpy(&d, s.data() + i, 8);
                    i += 8;
                }
                args.emplace_back(d);
                break;
            }
            case 4: {
                const size_t n = i < s.size() ? static_cast<unsigned char>(s[i++]) : 0;
                args.emplace_back(std::string(s.substr(i, n)));
                // substr shortens n by itself, but i has to be limited separately to stay within
                // s: a length byte of 200 with 3 bytes left gives a 3-byte string and moves i by
                // 3.
                i += std::min(n, s.size() - i);
                break;
            }
            default: {
                // Remainder 5 takes no payload: the record is fixed, with one non-ASCII string
                // field and one integer field.
                auto r = std::make_shared<Record>();
                r->typeName = "LibTemplatePath";
                r->fields = {{"Album", std::string("B\xc3\xa9")}, {"Year", int64_t{1999}}};
                args.emplace_back(RecordPtr(r));
                break;
            }
        }
    }
    return args;
}

// A second route to the result of quoteText, one character at a time, so that the two can be
// compared below.
std::string quoteByChars(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const Utf8Char c = decodeUtf8(s, i);
        if (c.valid) {
            appendEscapedChar(out, c.cp, '"', QuoteRange::kPrintable);
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            // One escape stands for one byte, so a lone 0xe9 gives \xe9. This relies on c.length
            // being 1 for an ill-formed byte; a longer step would drop bytes.
            const auto b = static_cast<unsigned char>(s[i]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
        i += c.length;
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view format = input.substr(0, nul);
    // Without a NUL, nul + 1 would wrap to 0 and the format itself would be decoded as values,
    // hence the separate empty case.
    const std::vector<Value> args =
        decodeArgs(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

    const std::string out = formatPrintf(format, args);
    // Each verb adds at most a width and a precision of padding besides its value,
    // and each value is printed once (a record once per field).
    size_t argText = 0;
    for (const Value& a : args) argText += defaultText(a).size() + 16;
    // The format's length stands in for its number of verbs, which cannot be larger. The added 1
    // keeps the bound above zero for an empty format.
    const size_t bound = (format.size() + 1) * (3 * kMaxFormatWidth + 64) + 12 * argText;
    if (out.size() > bound) std::abort();

    for (const Value& a : args) {
        const std::vector<Value> one{a};
        if (formatPrintf("%v", one) != defaultText(a)) std::abort();
        if (const auto* s = std::get_if<std::string>(&a)) {
            if (formatPrintf("%q", one) != quoteText(*s)) std::abort();
            if (quoteByChars(*s) != quoteText(*s)) std::abort();
        }
    }
    // The format text goes first so that printf gets a format to work on. The loop also passes the
    // values alone, which puts other types, or nothing, in first place.
    std::vector<Value> callArgs{Value{std::string(format)}};
    callArgs.insert(callArgs.end(), args.begin(), args.end());
    // The result of findBuiltin is dereferenced unchecked, so each name listed must be one it
    // finds. Call results are dropped because an error is an acceptable outcome here.
    for (const char* name : {"eq", "ne", "lt", "le", "gt", "ge", "len", "index", "slice", "print",
                             "printf", "println", "html", "js", "urlquery", "call", "not"}) {
        (void)callBuiltin(*findBuiltin(name), callArgs);
        (void)callBuiltin(*findBuiltin(name), args);
    }
    return 0;
}
