// The entry point: hands the command line to the driver.
#include <csignal>
#include <new>

#include "base/log.h"
#include "driver/main_run.h"

int main(int argc, char** argv) try {
    // A reader of standard output or error that goes away (`--json | head -1`) must not
    // end the process between two moves of an album: the write fails and is ignored.
    // The program run after filing starts with every signal at its default again.
    std::signal(SIGPIPE, SIG_IGN);
    return shelver::driver::mainRun(argc, argv, SHELVER_VERSION);
} catch (const std::bad_alloc&) {
    // Memory ran out somewhere: the run ends with its error line, not an abort.
    shelver::logLine("ERROR: out of memory");
    return 1;
}
