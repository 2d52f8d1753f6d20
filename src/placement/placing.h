// What the guarded moves share: the refusal of a taken name, the reservation of a name, and
// the last step that gives a copy its real name.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "placement/move.h"

namespace shelver::placement {

std::unexpected<Error> alreadyExists(const std::string& to);

// A creation's outcome as a status: done, a name already taken as alreadyExists(to), or
// the creation's error (moved out of `made`, whose descriptor stays).
Status createdAt(CreateAttempt& made, const std::string& to);

enum class EntryKind { kFile, kDirectory };

// Where the file system has no no-replace rename, a destination's name is taken first by an
// exclusive create (a file) or a mkdir (a directory), which only one of several racing runs
// can win ("file already exists: PATH" for the others); a rename then replaces only that
// reservation, and a rename that fails gives it back.
Status reserveName(const std::string& destination, EntryKind kind);
void releaseReservation(const std::string& destination, EntryKind kind);

// The no-replace rename of a finished temporary to its real name: true once it has that
// name, false where the file system lacks the rename, a name taken as alreadyExists(to).
Result<bool> renamedNoReplace(const std::string& temporary, const std::string& to);

// Renames a finished temporary to its real name without ever replacing anything: by the
// no-replace rename, or where the file system lacks it, as moveWithoutNoReplace moves it.
Status placeTemporary(const std::string& temporary, const std::string& destination, EntryKind kind);

// What follows the no-replace rename of a guarded move: done, or the dangling link
// replaced, the reservation where the file system lacks that rename, or the copy. The
// links inside a copied tree that the destination cannot hold are added to `linksLeft`.
Status finishMove(const std::string& from, const std::string& to, const CreationModes& modes,
                  const RenameAttempt& attempt, std::vector<std::string>& linksLeft);
Status finishMove(const EntryAt& from, const std::string& to, const CreationModes& modes,
                  const RenameAttempt& attempt, std::vector<std::string>& linksLeft);

}  // namespace shelver::placement
