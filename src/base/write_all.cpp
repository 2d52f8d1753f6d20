#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace shelver {

Status writeAll(const UniqueFd& fd, const std::string& path, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failSystem("write", path, errno);
        if (n == 0) return failSystem("write", path, EIO);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace shelver
