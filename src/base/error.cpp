#include "base/error.h"

#include <cstring>

namespace shelver {

Error systemError(std::string_view op, std::string_view path, int err) {
    std::string reason = strerrordesc_np(err) ? strerrordesc_np(err) : "unknown error";
    for (char& c : reason) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string message;
    message.reserve(op.size() + path.size() + reason.size() + 3);
    message.append(op).append(" ").append(path).append(": ").append(reason);
    return Error{std::move(message)};
}

}  // namespace shelver
