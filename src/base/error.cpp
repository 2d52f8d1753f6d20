/*
 * Builds error texts from errno values; systemError puts the operation and path before the reason
 * that systemReason supplies.
 */
#include "base/error.h"

#include <cstring>

namespace shelver {

std::string systemReason(int err) {
    // strerrordesc_np returns null for a number it does not know.
    std::string reason = strerrordesc_np(err) ? strerrordesc_np(err) : "unknown error";
    for (char& c : reason) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return reason;
}

Error systemError(std::string_view op, std::string_view path, int err) {
    const std::string reason = systemReason(err);
    std::string message;
    // The 3 covers the space and the ": ".
    message.reserve(op.size() + path.size() + reason.size() + 3);
    message.append(op).append(" ").append(path).append(": ").append(reason);
    return Error{std::move(message)};
}

}  // namespace shelver
