/*
 * Shortens an overlong error message without splitting a UTF-8 character.
 */
#include "driver/output_limits.h"

#include "base/utf8.h"

namespace shelver::driver {

std::string cutErrorMessage(std::string_view message) {
    if (message.size() <= kErrorMessageLimit) return std::string(message);
    // The ellipsis takes 3 bytes, which leaves 4,093: a 3-byte character starting at 4,092 would
    // end at 4,095 and is dropped.
    const size_t room = kErrorMessageLimit - kEllipsis.size();
    size_t end = 0;
    while (end < message.size()) {
        const size_t next = end + decodeUtf8(message, end).length;
        if (next > room) break;
        end = next;
    }
    std::string out(message.substr(0, end));
    out += kEllipsis;
    return out;
}

}  // namespace shelver::driver
