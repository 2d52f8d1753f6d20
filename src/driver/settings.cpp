/*
 * Reads the settings from environment variables, guided by one table that also supplies the help
 * text. For each row readSettings calls readOne, which fetches the value, has parseValue check it
 * by kind and has store put it into the field that belongs to its id. whenRefused then decides
 * whether a failure ends the whole reading or is kept in `check` for the downloads to report. A
 * new setting needs a row in the table and a case in store; a new kind also needs a case in the
 * switches over SettingKind.
 */
#include "driver/settings.h"

#include <array>
#include <utility>

#include "base/decimal.h"
#include "base/env.h"

namespace shelver::driver {

namespace {

constexpr mode_t kMaxMode = 07777;
// A placed file with these bits would run as its owner or group (often root).
constexpr mode_t kSpecialBits = 07000;

// The order of the rows is the order of checking, so it decides which of several failures is
// reported. The default texts are for display and are not parsed: the value that holds when a
// setting is unset is the one sorting::Settings starts with, and the two have to be kept in
// agreement.
constexpr std::array kSettings = {
    SettingSpec{SettingId::kLibraryRoot, "LIBRARY_ROOT", Need::kRequired,
                SettingKind::kAbsolutePath, "", "the library's root directory, an absolute path"},
    SettingSpec{SettingId::kPathTemplate, "LIBRARY_FILETEMPLATE_PATH", Need::kRequired,
                SettingKind::kTemplate, "", "template of an album's directory"},
    SettingSpec{SettingId::kFileTemplate, "LIBRARY_FILETEMPLATE_FILE", Need::kRequired,
                SettingKind::kTemplate, "", "template of a file's name, no extension"},
    SettingSpec{SettingId::kNotagsRoot, "LIBRARY_NOTAGS_ROOT", Need::kRequired,
                SettingKind::kAbsolutePath, "",
                "where downloads without album tags go, an absolute path"},
    SettingSpec{SettingId::kDuplicatesRoot, "LIBRARY_DUPLICATES_ROOT", Need::kOptional,
                SettingKind::kAbsolutePath, "none",
                "where re-downloads that differ from what the library holds go, an absolute "
                "path"},
    SettingSpec{SettingId::kFilenameLimit, "FILENAME_LIMIT", Need::kOptional,
                SettingKind::kByteCount, "255", "longest file name in bytes"},
    SettingSpec{SettingId::kDirectoryMode, "LIBRARY_DIR_MODE", Need::kOptional,
                SettingKind::kDirectoryMode, "the umask decides",
                "octal mode of every directory it creates"},
    SettingSpec{SettingId::kFileMode, "LIBRARY_FILE_MODE", Need::kOptional, SettingKind::kFileMode,
                "the file's own",
                "octal mode of every file it places, without set-id or sticky bits"},
    SettingSpec{SettingId::kJournal, "LIBRARY_JOURNAL", Need::kOptional, SettingKind::kFile, "none",
                "file each run's record is appended to"},
    SettingSpec{SettingId::kOnFiled, "LIBRARY_ON_FILED", Need::kOptional, SettingKind::kProgram,
                "none",
                "program to run after a run that moved something, given TUNE_SHELVER_RECORD "
                "and TUNE_SHELVER_DESTINATION"},
};

enum class Refused { kBeforeAnything, kByEachDownload };

// The driver's own settings are needed before the first download; the rest are the
// downloads' own, so each record tells why its run failed.
Refused whenRefused(SettingKind kind) {
    switch (kind) {
        case SettingKind::kAbsolutePath:
        case SettingKind::kTemplate:
        case SettingKind::kByteCount:
            return Refused::kByEachDownload;
        case SettingKind::kDirectoryMode:
        case SettingKind::kFileMode:
        case SettingKind::kFile:
        case SettingKind::kProgram:
            return Refused::kBeforeAnything;
    }
    // Reaching this is undefined behavior, so a new kind must get its case above.
    std::unreachable();
}

// An empty value switches off what a settings file set, where "none" is a value.
bool emptyMeansNone(SettingKind kind) {
    switch (kind) {
        case SettingKind::kAbsolutePath:
        case SettingKind::kFile:
        case SettingKind::kProgram:
            return true;
        case SettingKind::kTemplate:
        case SettingKind::kByteCount:
        case SettingKind::kDirectoryMode:
        case SettingKind::kFileMode:
            // An empty value of these kinds is not taken as unset but goes on to parseValue, where
            // an empty mode, for one, is refused.
            return false;
    }
    std::unreachable();
}

// One holder for the values of all kinds. `text` is filled for each of them, `number` just for a
// byte count and `mode` just for the two modes; store picks the member that fits the id.
struct Parsed {
    std::string text;
    int64_t number = 0;
    mode_t mode = 0;
};

Result<Parsed> parseValue(const SettingSpec& spec, std::string value) {
    const std::string name(spec.name);
    // Docker's env_file and editors on Windows leave one on every line; kept, it would
    // end every name the setting makes.
    if (value.ends_with('\r')) {
        return fail(name +
                    ": the value ends in a carriage return (a file with Windows line "
                    "endings?)");
    }
    Parsed parsed;
    switch (spec.kind) {
        case SettingKind::kAbsolutePath:
            // A relative root would file into whatever the working directory is (under
            // slskd, its scripts folder).
            if (!value.starts_with('/')) return fail(name + " must be an absolute path: " + value);
            break;
        case SettingKind::kTemplate:
        case SettingKind::kFile:
        case SettingKind::kProgram:
            break;
        case SettingKind::kByteCount: {
            const Decimal d = parseDecimal(value);
            if (!d.ok) return fail("unable to parse " + name + ": " + value);
            parsed.number = d.value;
            break;
        }
        case SettingKind::kDirectoryMode:
        case SettingKind::kFileMode: {
            const auto mode = parseOctalMode(value);
            if (!mode) return fail(name + ": not an octal mode: " + value);
            // 0644 & 07000 is 0 and passes, while 04755 & 07000 is 04000 and is refused. A
            // directory may have these bits, so 02775 is accepted there.
            if (spec.kind == SettingKind::kFileMode && (*mode & kSpecialBits) != 0) {
                return fail(name + ": set-id and sticky bits are not allowed for files: " + value);
            }
            parsed.mode = *mode;
            break;
        }
    }
    // Moved last, because the error messages above still need the value.
    parsed.text = std::move(value);
    return parsed;
}

// Called after parseValue has succeeded, so a refused value leaves its field untouched.
void store(sorting::Settings& settings, SettingId id, Parsed parsed) {
    switch (id) {
        case SettingId::kLibraryRoot:
            settings.libraryRoot = std::move(parsed.text);
            return;
        case SettingId::kPathTemplate:
            settings.pathTemplate = std::move(parsed.text);
            return;
        case SettingId::kFileTemplate:
            settings.fileTemplate = std::move(parsed.text);
            return;
        case SettingId::kNotagsRoot:
            settings.notagsRoot = std::move(parsed.text);
            return;
        case SettingId::kDuplicatesRoot:
            settings.duplicatesRoot = std::move(parsed.text);
            return;
        case SettingId::kFilenameLimit:
            settings.filenameLimit = parsed.number;
            return;
        case SettingId::kDirectoryMode:
            settings.modes.directory = parsed.mode;
            return;
        case SettingId::kFileMode:
            settings.modes.file = parsed.mode;
            return;
        case SettingId::kJournal:
            settings.journal = std::move(parsed.text);
            return;
        case SettingId::kOnFiled:
            settings.onFiled = std::move(parsed.text);
            return;
    }
    std::unreachable();
}

// The value of one setting stored into `settings`, or why it cannot be; unset and
// "none" leave the default.
Status readOne(const SettingSpec& spec, sorting::Settings& settings) {
    const std::string name(spec.name);
    auto value = getEnv(name);
    // Unset and empty are treated alike for a required setting: both are missing. For an optional
    // one they part ways below, since an empty value may still have to be parsed.
    if (!value || value->empty()) {
        if (spec.need == Need::kRequired) return fail("missing " + name);
        if (!value || emptyMeansNone(spec.kind)) return {};
    }
    // TRY leaves with the parse error before store is called.
    store(settings, spec.id, TRY(parseValue(spec, std::move(*value))));
    return {};
}

// Breaks `text` into lines of at most `width` bytes after `indent`, at spaces.
std::string wrapped(std::string_view first, std::string_view text, size_t indent, size_t width) {
    std::string out(first);
    // A `first` of `indent` bytes or more gets a line to itself, so at least one blank separates
    // it from the text when they share a line.
    if (out.size() < indent) {
        out.resize(indent, ' ');
    } else {
        out += "\n" + std::string(indent, ' ');
    }
    size_t column = indent;
    bool lineStart = true;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // After the last word there is no further space; the text becomes empty and ends the loop.
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the blank before the word. At column 70 with width 79, a word of 8 bytes just
        // fits (79) and one of 9 moves to the next line (80). At the start of a line there is no
        // break, so a word longer than the line is written whole instead of leaving blank lines.
        if (!lineStart && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    return out + "\n";
}

}  // namespace

std::span<const SettingSpec> settingsTable() {
    // The table is a constant of static lifetime, so the span stays valid for as long as the
    // program runs.
    return kSettings;
}

std::optional<mode_t> parseOctalMode(std::string_view text) {
    // Without this an empty text would pass the loop and give mode 0.
    if (text.empty()) return std::nullopt;
    mode_t mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        // For "755" the value goes 7, 7 * 8 + 5 = 61, 61 * 8 + 5 = 493, which is 0755.
        mode = mode * 8 + static_cast<mode_t>(c - '0');
        // Checked at each digit, so that no number of digits can wrap around.
        if (mode > kMaxMode) return std::nullopt;
    }
    return mode;
}

Result<CheckedSettings> readSettings() {
    CheckedSettings checked;
    for (const SettingSpec& spec : kSettings) {
        Status read = readOne(spec, checked.settings);
        if (read) continue;
        if (whenRefused(spec.kind) == Refused::kBeforeAnything) {
            // Returns at once: later rows are not read, and a failure already kept in `check` is
            // dropped in favour of this one.
            return std::unexpected(std::move(read).error());
        }
        // A Status is true while it holds no error, so just the first failure is kept. With a
        // relative LIBRARY_ROOT and an unreadable FILENAME_LIMIT, the root is the one reported.
        if (checked.check) checked.check = std::move(read);
    }
    // Returned as a success even when `check` holds a failure, so a caller has to look at `check`
    // before it relies on the settings.
    return checked;
}

std::string settingsHelp() {
    // LIBRARY_FILETEMPLATE_PATH, the longest name, takes 27 columns with its two leading blanks,
    // which leaves two more before the help text. A name of 27 bytes or more would push its help
    // to the next line.
    constexpr size_t kNameColumn = 29;
    constexpr size_t kWidth = 79;
    std::string out;
    for (const SettingSpec& spec : kSettings) {
        const std::string when = spec.need == Need::kRequired
                                     ? "(required)"
                                     : "(default: " + std::string(spec.defaultText) + ")";
        out += wrapped("  " + std::string(spec.name), std::string(spec.help) + " " + when,
                       kNameColumn, kWidth);
    }
    return out;
}

}  // namespace shelver::driver
