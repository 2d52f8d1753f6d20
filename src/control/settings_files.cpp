#include "control/settings_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <unordered_set>

#include "base/env.h"
#include "base/path.h"
#include "base/sys.h"
#include "control/settings_parser.h"

namespace shelver::control {

namespace {

constexpr std::string_view kWorkingDirFile = ".env";
constexpr std::string_view kProgramDirFile = "tune-shelver.env";
constexpr std::string_view kUserSettingsPath = "tune-shelver/tune-shelver.env";

// A settings file is a few lines; the cap keeps a link to an endless device
// (or a huge file by mistake) from filling memory.
constexpr size_t kMaxSettingsFileBytes = 1024 * 1024;

// "0660": the permission bits as chmod takes them.
std::string octalMode(mode_t mode) {
    std::string out(4, '0');
    mode &= 07777;
    for (size_t i = out.size(); i > 0 && mode != 0; --i, mode >>= 3) {
        out[i - 1] = static_cast<char>('0' + (mode & 7));
    }
    return out;
}

// A settings file can name a program to run (LIBRARY_ON_FILED), often as root, so as ssh
// and sudo do, only a file that no one else can change is read. The check is on the open
// file, so the path cannot be swapped after it.
Status checkTrusted(const UniqueFd& fd, const std::string& path) {
    const struct stat st = TRY(statOpenFile(fd, path));
    std::string why;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        why = "owned by uid " + std::to_string(st.st_uid);
    } else if ((st.st_mode & S_IWOTH) != 0) {
        why = "writable by others (mode " + octalMode(st.st_mode) + ")";
    } else if ((st.st_mode & S_IWGRP) != 0) {
        why = "writable by its group (mode " + octalMode(st.st_mode) + ")";
    } else {
        return {};
    }
    return fail(path + ": " + why + "; settings not read");
}

Result<std::string> readSettingsFile(const std::string& path) {
    const UniqueFd fd = TRY(openForReading(path));
    TRY(checkTrusted(fd, path));
    return readToEnd(fd, path, kMaxSettingsFileBytes);
}

// Reads, parses and applies one file, noting what it set in `applied`; names already in
// the environment keep their values, even empty ones.
Status loadSettingsFile(const std::string& path, std::vector<SettingOrigin>& applied) {
    const std::string text = TRY(readSettingsFile(path));
    const SettingsTable table = TRY(parseSettings(text, path));
    const std::vector<std::string> names = environmentNames();
    const std::unordered_set<std::string> present(names.begin(), names.end());
    for (const Setting& setting : table) {
        if (present.contains(setting.name)) continue;
        // The system refuses an empty name or a value holding NUL; such a pair
        // is left out whole rather than cut short.
        if (setEnv(setting.name, setting.value)) {
            applied.push_back({setting.name, path, setting.line});
        }
    }
    return {};
}

}  // namespace

std::optional<std::string> userSettingsFile() {
    // A relative XDG_CONFIG_HOME would name a different file in every working
    // directory, so it counts as unset.
    if (const auto config = getEnv("XDG_CONFIG_HOME"); config && config->starts_with('/')) {
        return pathJoin({*config, kUserSettingsPath});
    }
    if (const auto home = getEnv("HOME"); home && !home->empty()) {
        return pathJoin({*home, ".config", kUserSettingsPath});
    }
    return std::nullopt;
}

std::vector<std::string> settingsFileLocations(const char* argv0) {
    std::vector<std::string> paths{std::string(kWorkingDirFile)};
    // Without a first command-line word there is no program directory to look in.
    if (argv0 != nullptr) {
        const std::string_view word(argv0);
        const size_t slash = word.rfind('/');
        const std::string_view execPath =
            slash == std::string_view::npos ? std::string_view() : word.substr(0, slash + 1);
        paths.push_back(pathJoin({execPath, kProgramDirFile}));
    }
    if (auto user = userSettingsFile()) paths.push_back(std::move(*user));
    paths.emplace_back(kSystemSettingsFile);
    return paths;
}

SettingsFilesLoad loadSettingsFilesNoting(std::span<const std::string> paths) {
    SettingsFilesLoad load;
    for (const std::string& path : paths) {
        if (!load.status) {
            load.files.push_back({path, FileLoad::kNotReached, {}});
            continue;
        }
        // Present when its status can be read: a link counts by its target, and a
        // directory counts too (its load then fails with the read error).
        if (!statPath(path)) {
            load.files.push_back({path, FileLoad::kAbsent, {}});
            continue;
        }
        load.status = loadSettingsFile(path, load.applied);
        if (load.status) {
            load.files.push_back({path, FileLoad::kRead, {}});
        } else {
            load.files.push_back({path, FileLoad::kRefused, load.status.error().message});
        }
    }
    return load;
}

Status loadSettingsFiles(std::span<const std::string> paths) {
    return loadSettingsFilesNoting(paths).status;
}

Status loadSettingsFiles(const char* argv0) {
    return loadSettingsFiles(settingsFileLocations(argv0));
}

}  // namespace shelver::control
