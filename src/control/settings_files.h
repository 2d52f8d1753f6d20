// Settings files: .env in the working directory, tune-shelver.env beside the program,
// the user's and the system's.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace shelver::control {

inline constexpr std::string_view kSystemSettingsFile = "/etc/tune-shelver/tune-shelver.env";

// The user's file: $XDG_CONFIG_HOME/tune-shelver/tune-shelver.env, with ~/.config
// ($HOME/.config) when XDG_CONFIG_HOME is unset, empty or not absolute; none when
// neither gives a directory.
std::optional<std::string> userSettingsFile();

// In the order they are read: ".env", "tune-shelver.env" in the directory of argv0
// as given (none when argv0 is null), the user's file, the system's file.
std::vector<std::string> settingsFileLocations(const char* argv0);

// Loads each file that is present, in order, never replacing a variable already in
// the environment (so an earlier file wins). The first load error ends the loading and
// nothing from its file is applied; a file owned by anyone but root or this user, or
// writable by its group or others, is refused ("FILE: writable by others (mode 0666);
// settings not read").
Status loadSettingsFiles(std::span<const std::string> paths);

// loadSettingsFiles(settingsFileLocations(argv0)).
Status loadSettingsFiles(const char* argv0);

}  // namespace shelver::control
