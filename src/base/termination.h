// Stop signals (SIGTERM, SIGINT, SIGHUP): a run ends at once, or as soon as the
// temporary it is writing is gone, with one ERROR line naming the signal and status 1.
#pragma once

#include <signal.h>

#include "base/error.h"

namespace shelver {

// Installs the handlers; until it is called the signals keep their default action.
void installTerminationCleanup();

// While a section is open (they nest), a stop signal only takes note: the code inside
// sees it through stopRequested(), removes what it has half written and unwinds, and the
// run ends when the outermost section closes. Outside every section a stop signal ends
// the run at once: nothing is half written there.
class CleanupSection {
  public:
    CleanupSection();
    ~CleanupSection();
    CleanupSection(const CleanupSection&) = delete;
    CleanupSection& operator=(const CleanupSection&) = delete;
};

// "stopped by SIGTERM" once a stop signal has arrived inside a section.
Status stopRequested();

// The number of that signal, or 0 before one has arrived: for passing it on.
int pendingStopSignal();

// The caller takes over the stop signal that has arrived (if any): it ends the run itself,
// its record written, so closing the sections no longer ends it. A later signal outside
// every section still ends the run at once.
void answerStop();

// Sleeps about a second, less when a stop signal arrives inside a section meanwhile.
void sleepOneSecondUnlessStopped();

// While one lives, this thread takes no signal, and the threads it starts inherit that mask:
// the stop signals go to the thread that moves files, never to a helper thread.
class SignalsHeldForNewThreads {
  public:
    SignalsHeldForNewThreads();
    ~SignalsHeldForNewThreads();
    SignalsHeldForNewThreads(const SignalsHeldForNewThreads&) = delete;
    SignalsHeldForNewThreads& operator=(const SignalsHeldForNewThreads&) = delete;

  private:
    sigset_t previous_;
};

}  // namespace shelver
