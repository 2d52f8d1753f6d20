/*
 * Prints the settings in force, the settings files and the result of the check, and turns that
 * result into the exit status. reportSettings loads the files first, because inForce and
 * readSettings both take the values from the environment afterwards. The report is built whether
 * or not the check passed, so a refused file or a bad value can be seen next to the rest.
 */
#include "driver/settings_report.h"

#include <string>
#include <unordered_map>

#include "base/append.h"
#include "base/env.h"
#include "base/log.h"
#include "base/quote.h"
#include "base/sys.h"
#include "control/settings_files.h"
#include "driver/main_run.h"
#include "driver/settings.h"

namespace shelver::driver {

namespace {

std::string inForce(const control::SettingsFilesLoad& load) {
    std::unordered_map<std::string, const control::SettingOrigin*> origins;
    // The pointers lead into load.applied, which outlives the map. If a name occurs twice, the
    // later entry is the one shown.
    for (const control::SettingOrigin& origin : load.applied) origins[origin.name] = &origin;
    std::string out = "Settings in force:\n";
    for (const SettingSpec& spec : settingsTable()) {
        const std::string name(spec.name);
        out += "  " + name;
        const auto value = getEnv(name);
        // Just a variable that does not exist counts as unset here. An empty one is shown as an
        // empty quoted value with its origin.
        if (!value) {
            out += spec.need == Need::kRequired
                       ? " unset (required)\n"
                       : " unset (default: " + std::string(spec.defaultText) + ")\n";
            continue;
        }
        // Quoted, so that blanks and a carriage return at the end show.
        out += '=';
        appendQuoted(out, *value);
        out += "  (";
        if (const auto found = origins.find(name); found != origins.end()) {
            out.append(found->second->file).append(":").append(std::to_string(found->second->line));
        } else {
            // No settings file supplied this name, so the value was already there when the program
            // started.
            out += "the environment";
        }
        out += ")\n";
    }
    return out;
}

std::string filesRead(const control::SettingsFilesLoad& load) {
    std::string out = "\nSettings files, in the order they are read:\n";
    for (const control::SettingsFileState& file : load.files) {
        switch (file.load) {
            case control::FileLoad::kRead:
                out += "  read      " + file.path + "\n";
                break;
            case control::FileLoad::kAbsent:
                out += "  absent    " + file.path + "\n";
                break;
            case control::FileLoad::kRefused:
                // The load's error names the file (and the line) itself.
                out += "  refused   " + file.why + "\n";
                break;
            case control::FileLoad::kNotReached:
                out += "  not read  " + file.path + " (after a refused file)\n";
                break;
        }
    }
    return out;
}

// The run's checks in the run's order: the settings files, the driver's own settings, the
// journal, then those each download checks.
Status check(const control::SettingsFilesLoad& load) {
    // Works on a copy, so that `load` stays whole for the report.
    TRY(Status(load.status));
    const CheckedSettings checked = TRY(readSettings());
    // Comes before the return of checked.check, so a journal that cannot be appended to is
    // reported ahead of, say, a relative library root.
    if (const auto& journal = checked.settings.journal) TRY(checkAppendable(*journal));
    return checked.check;
}

}  // namespace

int reportSettings(const char* argv0) {
    const control::SettingsFilesLoad load =
        control::loadSettingsFilesNoting(control::settingsFileLocations(argv0));
    const Status checked = check(load);
    std::string out = inForce(load) + filesRead(load);
    out += checked ? "\nSettings check: passed\n" : "\nSettings check: failed\n";
    // The result is kept for later instead of ending the function, so a failed check is still
    // logged when standard output cannot be written.
    const bool written = writeStandardOutput(out);
    if (!checked) {
        logLine("ERROR: " + checked.error().message);
        return kExitFailure;
    }
    // Even with a passed check, a report that could not be written ends in the failure status.
    return written ? kExitSuccess : kExitFailure;
}

}  // namespace shelver::driver
