/*
 * Wraps the C environment calls with copied strings and checks for text that a C string cannot
 * carry.
 */
#include "base/env.h"

#include <cstdlib>

extern char** environ;

namespace shelver {

std::optional<std::string> getEnv(const std::string& name) {
    // c_str() would end at the NUL and look up a shorter, different name.
    if (name.find('\0') != std::string::npos) return std::nullopt;
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool setEnv(const std::string& name, const std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
        return false;
    }
    // The 1 makes setenv replace an existing value.
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::vector<std::string> environmentNames() {
    std::vector<std::string> names;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        // An entry without '=' is taken whole.
        names.emplace_back(entry.substr(0, entry.find('=')));
    }
    return names;
}

}  // namespace shelver
