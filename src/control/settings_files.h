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

// What became of one settings file.
enum class FileLoad {
    kRead,
    kAbsent,
    kRefused,     // its load failed, and nothing of it was applied
    kNotReached,  // after a refused one
};

struct SettingsFileState {
    std::string path;
    FileLoad load;
    std::string why;  // for a refused file: the load's error
};

// A variable a settings file set, and where.
struct SettingOrigin {
    std::string name;
    std::string file;
    size_t line;
};

struct SettingsFilesLoad {
    std::vector<SettingsFileState> files;  // each path, in order
    std::vector<SettingOrigin> applied;    // in the order they were set
    Status status;                         // the first load error
};

// loadSettingsFiles, telling what became of each file and where each variable it set
// came from.
SettingsFilesLoad loadSettingsFilesNoting(std::span<const std::string> paths);

// Loads each file that is present, in order, never replacing a variable already in
// the environment (so an earlier file wins). The first load error ends the loading and
// nothing from its file is applied; a file owned by anyone but root or this user, or
// writable by its group or others, is refused ("FILE: writable by others (mode 0666);
// settings not read").
Status loadSettingsFiles(std::span<const std::string> paths);

// loadSettingsFiles(settingsFileLocations(argv0)).
Status loadSettingsFiles(const char* argv0);

}  // namespace shelver::control
