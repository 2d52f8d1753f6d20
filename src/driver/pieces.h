// Albums that arrive as several downloads: a download without audio joins its album once the
// album's own run has filed it, found through the journal, or waits there for that run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "driver/journal_lookup.h"
#include "driver/run_record.h"
#include "sorting/settings.h"

namespace shelver::driver {

// True when a visible file at any depth below `directory` has tags that can be read, or
// when some directory below it cannot be listed (the run then plans it as any other).
bool holdsAudio(const std::string& directory);

// What a download from an event becomes before it is planned.
struct PieceDecision {
    bool waits = false;                   // no audio, and its album is not filed yet
    std::optional<std::string> joinInto;  // no audio: the album directory it joins
};

// For a download without audio, run from `event` while the journal is kept: the album of
// the latest filed run of the same user whose remote folder is this one's parent, else a
// wait. A run whose album does not lie below LIBRARY_ROOT (sorting::liesBelowRoot) is no
// match. Any other download is planned as it is (no decision). Errors are the journal's.
Result<PieceDecision> decidePiece(const std::string& journal, const std::string& directory,
                                  const EventFields& event, const sorting::Settings& settings);

// The downloads the journal shows waiting below a filed run's remote folder that still
// exist as directories, still hold no audio and are not `directory` itself, oldest first,
// each with the event it came from.
// Only a download is taken: one below slskd's downloads folder (sorting::liesBelow) where
// that is known, else one outside LIBRARY_ROOT, so no line moves the library or elsewhere.
Result<std::vector<WaitingRun>> waitingPieces(const std::string& journal,
                                              const std::string& directory,
                                              const EventFields& event,
                                              const sorting::Settings& settings,
                                              const std::optional<std::string>& downloadsFolder);

}  // namespace shelver::driver
