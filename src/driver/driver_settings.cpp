/*
 * Builds the driver's part of the settings from environment variables: two octal modes, checked
 * digit by digit, and two texts taken over as they stand. The first mode that does not parse ends
 * the reading with its error.
 */
#include "driver/driver_settings.h"

#include "base/env.h"

namespace shelver::driver {

namespace {

constexpr mode_t kMaxMode = 07777;

Result<std::optional<mode_t>> modeSetting(const std::string& name) {
    const auto value = getEnv(name);
    // An unset variable gives an empty mode, not an error; one set to empty text goes on to the
    // parser, which refuses it.
    if (!value) return std::optional<mode_t>();
    const auto mode = parseOctalMode(*value);
    if (!mode) return fail(name + ": not an octal mode: " + *value);
    return mode;
}

}  // namespace

std::optional<mode_t> parseOctalMode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    mode_t mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        // "755" runs through 7, 61 and 493; "10000" reaches 4096 at its last digit and is refused.
        mode = mode * 8 + static_cast<mode_t>(c - '0');
        // Checked at each digit, so that no number of digits can wrap around.
        if (mode > kMaxMode) return std::nullopt;
    }
    return mode;
}

Result<sorting::Settings> readDriverSettings() {
    sorting::Settings settings;
    settings.modes.directory = TRY(modeSetting("LIBRARY_DIR_MODE"));
    settings.modes.file = TRY(modeSetting("LIBRARY_FILE_MODE"));
    settings.journal = getEnv("LIBRARY_JOURNAL");
    settings.onFiled = getEnv("LIBRARY_ON_FILED");
    return settings;
}

}  // namespace shelver::driver
