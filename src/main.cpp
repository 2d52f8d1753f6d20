// The entry point and the run driver: one download directory per run.
#include <new>
#include <string>

#include "base/env.h"
#include "base/error.h"
#include "base/log.h"
#include "control/event.h"
#include "control/settings_files.h"
#include "sorting/mover.h"
#include "sorting/run.h"

namespace shelver {

namespace {

Result<std::string> getDir(int argc, char** argv) {
    if (argc >= 2) return std::string(argv[1]);
    if (const auto event = getEnv("SLSKD_SCRIPT_DATA")) {
        return control::directoryFromEvent(*event);
    }
    return fail("missing any reference to a path");
}

Status mainErr(int argc, char** argv) {
    TRY(control::loadSettingsFiles(argc >= 1 ? argv[0] : nullptr));
    const std::string directory = TRY(getDir(argc, argv));
    sorting::RealMover mover;
    return sorting::mainPath(directory, mover);
}

}  // namespace

}  // namespace shelver

int main(int argc, char** argv) try {
    if (auto result = shelver::mainErr(argc, argv); !result) {
        shelver::logLine("ERROR: " + result.error().message);
        return 1;
    }
    return 0;
} catch (const std::bad_alloc&) {
    // Memory ran out somewhere: the run ends with its error line, not an abort.
    shelver::logLine("ERROR: out of memory");
    return 1;
}
