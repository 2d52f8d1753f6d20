// The file-system changes the sorting passes make, behind one small interface, so that
// the plan and the carrying out share every pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "sorting/run_terms.h"

namespace shelver::sorting {

// What a destination holds, as lstat sees it.
enum class Holding { kNothing, kFile, kDirectory, kOther };

class Mover {
  public:
    virtual ~Mover() = default;
    // The entries of a directory as the passes see it (sorted by name in byte order).
    virtual Result<std::vector<DirEntry>> list(const std::string& directory) = 0;
    // The guarded move: cleans `to`, refuses an existing destination, creates parents.
    virtual Status move(const std::string& from, const std::string& to, MoveReason reason) = 0;
    // The guarded move of an entry to `to` unless `to` (cleaned) holds something already:
    // false then, and nothing moved. `taken` names the destination held by other bytes
    // that sent the entry here instead, for the record.
    virtual Result<bool> moveUnlessTaken(const std::string& from, const std::string& to,
                                         MoveReason reason, std::string_view taken) = 0;
    // What `to` (cleaned) holds now.
    virtual Holding holding(const std::string& to) = 0;
    // Removes the file `from` when `to` (cleaned) is a regular file of the very same bytes
    // (compared right then): true when removed, false when the bytes differ or either is
    // no regular file.
    virtual Result<bool> dropIfSame(const std::string& from, const std::string& to) = 0;
    // Another format of the file that would go to `to` (cleaned): the path of a file
    // beside it with the same name but for another audio extension.
    virtual std::optional<std::string> otherFormat(const std::string& to) = 0;
    // Removes a subfolder of the download emptied by the passes; one not empty stays.
    virtual void removeIfEmpty(const std::string& directory) = 0;
    // Removes the emptied download directory.
    virtual Status removeDirectory(const std::string& directory) = 0;
    // The pause before the second look at a directory that is not yet empty.
    virtual void pause() = 0;
};

}  // namespace shelver::sorting
