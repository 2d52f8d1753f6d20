// Access to the process environment, telling an unset variable from an empty one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shelver {

std::optional<std::string> getEnv(const std::string& name);

// False when the system refuses the pair (empty name, '=' in the name, NUL anywhere).
bool setEnv(const std::string& name, const std::string& value);

std::vector<std::string> environmentNames();

}  // namespace shelver
