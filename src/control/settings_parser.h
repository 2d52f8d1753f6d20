// Settings-file syntax: the bytes of one file in, its ordered assignments or the first error out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace shelver::control {

struct Setting {
    std::string name;
    std::string value;
    size_t line = 0;  // where the assignment that gave the value starts, from 1
};

// In the order of each name's first assignment; a later assignment to a name
// replaces its value in place. The empty name can appear (a last line without
// separator); the environment refuses it later.
using SettingsTable = std::vector<Setting>;

// References copy earlier values, so a few lines could double a value again and
// again; this caps the bytes they may copy in one file.
inline constexpr size_t kMaxReferencedBytes = 16 * 1024 * 1024;

// Errors read "FILE:LINE: description", FILE being fileName as given. A byte-order
// mark at the start is skipped. A reference to a name the file has not assigned
// before is an error: settings files never read the environment, so it could only
// stand for an empty text.
Result<SettingsTable> parseSettings(std::string_view text, std::string_view fileName);

}  // namespace shelver::control
