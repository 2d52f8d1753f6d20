// Output limits under the daemon: slskd reads a script's output only once the script has
// exited, so more than a pipe's 64 KiB would block the script, and slskd's task, for good.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shelver::driver {

// An ERROR line's message is cut to this many bytes, the ellipsis included: the line stays
// readable and leaves the rest of the pipe to the record.
inline constexpr size_t kErrorMessageLimit = 4 * 1024;
// The most the --json record may take on standard output, its newline included; the
// journal keeps the record whole whatever its size.
inline constexpr size_t kJsonOutputLimit = 60 * 1024;

inline constexpr std::string_view kEllipsis = "\u2026";

// The message as it is when it fits kErrorMessageLimit; else its longest start that ends on
// a whole UTF-8 character (a byte that begins no character counts as one) and leaves room
// for the ellipsis, followed by it.
std::string cutErrorMessage(std::string_view message);

// True when the record line (without its newline) may be printed under kJsonOutputLimit.
constexpr bool fitsJsonOutput(size_t recordBytes) {
    return recordBytes < kJsonOutputLimit;
}

}  // namespace shelver::driver
