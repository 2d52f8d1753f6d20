// The fixture names every end-to-end test file uses, brought into the project's namespace once.
#pragma once

#include "fixtures/files.h"
#include "metadata/track_tags.h"

namespace shelver {

using metadata::TrackTags;
using testing::Env;
using testing::exists;
using testing::Lines;
using testing::listTree;
using testing::makeDirs;
using testing::readFile;
using testing::repeat;
using testing::RunOptions;
using testing::RunResult;
using testing::runTuneShelver;
using testing::snapshot;
using testing::Snapshot;
using testing::TempDir;
using testing::writeFile;

}  // namespace shelver
