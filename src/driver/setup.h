// Everything before the first run, the same for both programs: the settings files, the
// downloads, the one settings value and the journal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "driver/options.h"
#include "driver/run_record.h"
#include "sorting/settings.h"

namespace shelver::driver {

struct Download {
    std::string directory;
    std::optional<EventFields> event;
    bool otherEvent = false;  // the event is not of a finished directory: nothing to do
};

struct Setup {
    std::vector<Download> downloads;
    sorting::Settings settings;
    // The settings check's failure is each download's own (its record is written, its
    // error names it when there are several).
    Status settingsCheck;
    UniqueFd journal;  // the run's, open for appending; never opened by the preview
    std::optional<std::string> slskdFolder;  // slskd's downloads folder, when it says which
};

// The checks a download passes before its plan, alike in both programs: the settings'
// check, then the refusal of slskd's downloads folder (or a directory holding it), then
// that of a download holding the library or the holding folder.
Status checkDownload(const Setup& setup, const std::string& directory);

// In this order, any error ending the call before anything moves: the settings files,
// the downloads (the operands, else, for the run only, the event in SLSKD_SCRIPT_DATA),
// the settings, the journal. The preview checks that the journal could be opened where
// the run opens it, so that it fails exactly where the run fails.
Result<Setup> prepare(Program program, const Options& options, const char* argv0);

}  // namespace shelver::driver
