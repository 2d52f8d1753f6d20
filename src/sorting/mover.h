// The file-system changes the sorting passes make, behind one small interface, so
// that a dry run can share every pass with the real run.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "placement/move.h"
#include "placement/placer.h"
#include "sorting/run_terms.h"

namespace shelver::sorting {

class Mover {
  public:
    virtual ~Mover() = default;
    // The entries of a directory as the passes see it (sorted by name in byte order).
    virtual Result<std::vector<DirEntry>> list(const std::string& directory) = 0;
    // The guarded move: cleans `to`, refuses an existing destination, creates parents.
    virtual Status move(const std::string& from, const std::string& to, MoveReason reason) = 0;
    // The same move, of a cleaned destination the plan has just found absent: the
    // check need not be made again (the move still never replaces anything).
    virtual Status moveChecked(const std::string& from, const std::string& to, MoveReason reason) {
        return move(from, to, reason);
    }
    // Removes the emptied download directory.
    virtual Status removeDirectory(const std::string& directory) = 0;
    // The pause before the second look at a directory that is not yet empty.
    virtual void pause() = 0;
};

// Changes the file system for real.
class RealMover final : public Mover {
  public:
    explicit RealMover(placement::CreationModes modes = {}) : placer_(modes) {}
    Result<std::vector<DirEntry>> list(const std::string& directory) override;
    Status move(const std::string& from, const std::string& to, MoveReason reason) override;
    Status moveChecked(const std::string& from, const std::string& to, MoveReason reason) override;
    Status removeDirectory(const std::string& directory) override;
    void pause() override;

  private:
    placement::Placer placer_;
};

}  // namespace shelver::sorting
