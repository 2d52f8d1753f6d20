// Writing a whole buffer to an open file.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/sys.h"

namespace shelver {

// Writes every byte at the file's position, going on after short writes; errors read
// "write PATH: reason".
Status writeAll(const UniqueFd& fd, const std::string& path, std::string_view bytes);

}  // namespace shelver
