#include "sorting/settings.h"

#include <array>
#include <string>

#include "base/decimal.h"
#include "base/env.h"

namespace shelver::sorting {

namespace {
constexpr int64_t kDefaultFilenameLimit = 255;
constexpr std::array<const char*, 4> kRequired = {"LIBRARY_ROOT", "LIBRARY_FILETEMPLATE_PATH",
                                                  "LIBRARY_FILETEMPLATE_FILE",
                                                  "LIBRARY_NOTAGS_ROOT"};

// True when FILENAME_LIMIT is unset or a decimal integer.
bool testEnvFilenameLimit() {
    const auto value = getEnv("FILENAME_LIMIT");
    return !value || parseDecimal(*value).ok;
}

// The parsed FILENAME_LIMIT, or 255 when it is unset or does not parse.
int64_t getEnvFilenameLimit() {
    const auto value = getEnv("FILENAME_LIMIT");
    if (!value) return kDefaultFilenameLimit;
    const Decimal d = parseDecimal(*value);
    return d.ok ? d.value : kDefaultFilenameLimit;
}

// Presence of the four required settings, then the syntax of FILENAME_LIMIT.
Status testEnv() {
    for (const char* name : kRequired) {
        if (!getEnv(name)) return fail(std::string("missing ") + name);
    }
    if (!testEnvFilenameLimit()) return fail("unable to parse FILENAME_LIMIT");
    return {};
}

}  // namespace

Status readCheckedSettings(Settings& settings) {
    TRY(testEnv());
    const auto value = [](const char* name) { return getEnv(name).value_or(""); };
    settings.libraryRoot = value("LIBRARY_ROOT");
    settings.notagsRoot = value("LIBRARY_NOTAGS_ROOT");
    settings.pathTemplate = value("LIBRARY_FILETEMPLATE_PATH");
    settings.fileTemplate = value("LIBRARY_FILETEMPLATE_FILE");
    settings.filenameLimit = getEnvFilenameLimit();
    return {};
}

Result<Settings> readSettings() {
    Settings settings;
    TRY(readCheckedSettings(settings));
    return settings;
}

}  // namespace shelver::sorting
