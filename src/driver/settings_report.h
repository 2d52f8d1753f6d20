// --settings: each setting in force and where it came from, the settings files, and the
// run's own check of them.
#pragma once

namespace shelver::driver {

// Loads the settings files as a run does, prints the report on standard output and
// checks the settings as a run would (the journal only as the preview does), moving and
// creating nothing. A failed check is the run's ERROR line on standard error. Returns the
// exit status: 0, or 1 when the check failed.
int reportSettings(const char* argv0);

}  // namespace shelver::driver
