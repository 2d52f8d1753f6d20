// What the copying moves share: the refusal of a taken name, the sweep of temporaries that
// stopped runs left, and the last step that gives a copy its real name.
#pragma once

#include <string>

#include "base/error.h"

namespace shelver::placement {

std::unexpected<Error> alreadyExists(const std::string& to);

// Removes the `.tune-shelver-*` temporaries in a directory whose lock nobody holds: those
// of runs that were killed. Each directory is looked at once per process.
void sweepStaleTemporaries(const std::string& directory);

enum class EntryKind { kFile, kDirectory };

// Where the file system has no no-replace rename, a destination's name is taken first by an
// exclusive create (a file) or a mkdir (a directory), which only one of several racing runs
// can win ("file already exists: PATH" for the others); a rename then replaces only that
// reservation, and a rename that fails gives it back.
Status reserveName(const std::string& destination, EntryKind kind);
void releaseReservation(const std::string& destination, EntryKind kind);

// Renames a finished temporary to its real name without ever replacing anything: by the
// no-replace rename, or where the file system lacks it, as moveWithoutNoReplace moves it.
Status placeTemporary(const std::string& temporary, const std::string& destination, EntryKind kind);

}  // namespace shelver::placement
