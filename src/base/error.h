// Error values: every operation that can fail returns its error instead of throwing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace shelver {

// What a caller may need to tell apart without reading the message, which is for people.
enum class ErrorKind : uint8_t {
    kOther,
    kShortRead,  // the data ended before a read had all it asked for
    kAbsent,     // what was looked for is not there
    kArgCount,   // a call with the wrong number of arguments
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::kOther;
};

// A result the compiler makes you look at.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  public:
    using std::expected<T, Error>::expected;
};
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::kOther) {
    return std::unexpected(Error{std::move(message), kind});
}

// The system's text for an errno value, in lower case ("no such file or directory").
std::string systemReason(int err);

// "OP PATH: reason", the reason being the system's text in lower case.
Error systemError(std::string_view op, std::string_view path, int err);
inline std::unexpected<Error> failSystem(std::string_view op, std::string_view path, int err) {
    return std::unexpected(systemError(op, path, err));
}

}  // namespace shelver

// TRY(expr): yields the value of expr, or returns its error from the enclosing function.
#define TRY(expr)                                               \
    __extension__({                                             \
        auto&& r_ = (expr);                                     \
        if (!r_) return std::unexpected(std::move(r_).error()); \
        std::move(r_).value();                                  \
    })
