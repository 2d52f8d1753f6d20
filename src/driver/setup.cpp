#include "driver/setup.h"

#include "base/append.h"
#include "base/env.h"
#include "base/log.h"
#include "control/event.h"
#include "control/settings_files.h"
#include "driver/settings.h"
#include "driver/slskd_folder.h"
#include "sorting/roots.h"

namespace shelver::driver {

namespace {

// The directories of the command line, else the one of the event.
Result<std::vector<Download>> getDirs(Program program, const Options& options) {
    std::vector<Download> downloads;
    for (const std::string& directory : options.operands) downloads.push_back({directory, {}});
    if (!downloads.empty() || program == Program::kPreview) return downloads;
    if (const auto text = getEnv("SLSKD_SCRIPT_DATA")) {
        const control::DownloadDirectoryComplete event = TRY(control::acceptEvent(*text));
        // Under the daemon only warnings and the ERROR line are written.
        printLogs = false;
        downloads.push_back({event.LocalDirectoryName,
                             EventFields{event.Id, event.Username, event.RemoteDirectoryName},
                             event.IsOtherType()});
        return downloads;
    }
    return fail("missing any reference to a path");
}

}  // namespace

Result<Setup> prepare(Program program, const Options& options, const char* argv0) {
    Setup setup;
    TRY(control::loadSettingsFiles(argv0));
    setup.downloads = TRY(getDirs(program, options));
    CheckedSettings checked = TRY(readSettings());
    setup.settings = std::move(checked.settings);
    setup.settingsCheck = std::move(checked.check);
    setup.slskdFolder = slskdDownloadsFolder();
    if (const auto& journal = setup.settings.journal) {
        switch (program) {
            case Program::kRun:
                setup.journal = TRY(openForAppending(*journal));
                break;
            case Program::kPreview:
                TRY(checkAppendable(*journal));
                break;
        }
    }
    return setup;
}

Status checkDownload(const Setup& setup, const std::string& directory) {
    TRY(setup.settingsCheck);
    if (setup.slskdFolder) TRY(refuseSlskdFolderAsDownload(directory, *setup.slskdFolder));
    // Before the run's lock may make the library's root: a root inside the download stays
    // unmade.
    return sorting::refuseRootsAsDownload(directory, setup.settings);
}

}  // namespace shelver::driver
