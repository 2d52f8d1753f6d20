// The settings of both programs: one table of them, and the one value read from it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sorting/settings.h"

namespace shelver::driver {

enum class Need { kRequired, kOptional };

// What a value must look like; the driver's own kinds (modes, journal, program) are
// checked before anything runs, the others by each download (see readSettings).
enum class SettingKind {
    kAbsolutePath,   // a directory given from the root
    kTemplate,       // template text
    kByteCount,      // a decimal integer
    kDirectoryMode,  // octal, 0 to 07777
    kFileMode,       // octal, 0 to 0777: no set-id or sticky bits
    kFile,           // a path; empty means none
    kProgram,        // a command; empty means none
};

enum class SettingId {
    kLibraryRoot,
    kPathTemplate,
    kFileTemplate,
    kNotagsRoot,
    kDuplicatesRoot,
    kFilenameLimit,
    kDirectoryMode,
    kFileMode,
    kJournal,
    kOnFiled,
};

struct SettingSpec {
    SettingId id;
    std::string_view name;
    Need need;
    SettingKind kind;
    std::string_view defaultText;  // what holds when unset; empty for a required one
    std::string_view help;         // one phrase, as --help shows it
};

// Every setting, in the order they are checked and listed.
std::span<const SettingSpec> settingsTable();

// An octal mode from 0 to 07777: one or more digits 0 to 7, nothing else.
std::optional<mode_t> parseOctalMode(std::string_view text);

struct CheckedSettings {
    sorting::Settings settings;
    // The first failure of a setting each download checks (a root, a template, the
    // filename limit); each download reports it as its own.
    Status check;
};

// Reads every setting of the table from the environment, once. An error of the
// driver's own settings (the modes, the journal, the program run after filing) is the
// error of the whole set-up, before anything runs.
Result<CheckedSettings> readSettings();

// The settings part of --help: one entry per setting of the table.
std::string settingsHelp();

}  // namespace shelver::driver
