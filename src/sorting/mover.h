// The file-system changes the sorting passes make, behind one small interface, so that
// the plan and the carrying out share every pass.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "sorting/run_terms.h"

namespace shelver::sorting {

class Mover {
  public:
    virtual ~Mover() = default;
    // The entries of a directory as the passes see it (sorted by name in byte order).
    virtual Result<std::vector<DirEntry>> list(const std::string& directory) = 0;
    // The guarded move: cleans `to`, refuses an existing destination, creates parents.
    virtual Status move(const std::string& from, const std::string& to, MoveReason reason) = 0;
    // Removes the emptied download directory.
    virtual Status removeDirectory(const std::string& directory) = 0;
    // The pause before the second look at a directory that is not yet empty.
    virtual void pause() = 0;
};

}  // namespace shelver::sorting
