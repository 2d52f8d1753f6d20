/*
 * Carries out a run's steps for real by forwarding them to the placer and the system helpers; the
 * move reasons are ignored here.
 */
#include "sorting/mover.h"

#include "placement/move.h"

namespace shelver::sorting {

Result<std::vector<DirEntry>> RealMover::list(const std::string& directory) {
    return listDirectory(directory);
}

Status RealMover::move(const std::string& from, const std::string& to, MoveReason /*reason*/) {
    return placer_.move(from, to);
}

// Differs from `move` only in the destination mode handed to the placer.
Status RealMover::moveChecked(const std::string& from, const std::string& to,
                              MoveReason /*reason*/) {
    return placer_.move(from, to, placement::Destination::kCheckedAbsent);
}

Status RealMover::removeDirectory(const std::string& directory) {
    return removeEmptyDirectory(directory);
}

void RealMover::pause() {
    sleepOneSecond();
}

}  // namespace shelver::sorting
