#include "base/termination.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace shelver {

namespace {

// Shared with the handler, which may run on any thread: lock-free atomics only.
std::atomic<int> sectionDepth{0};
std::atomic<int> pendingSignal{0};
std::atomic<bool> ending{false};
std::atomic<bool> answered{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// The log's local time, as an offset taken once: localtime is not safe in a handler.
long utcOffsetSeconds = 0;

const char* signalName(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

char* putNumber(char* out, long value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The ERROR line in the log's format, built from async-signal-safe calls only.
[[noreturn]] void endRun(int sig) {
    // No second stop signal may interrupt this thread while it writes the line...
    sigset_t stops;
    ::sigemptyset(&stops);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&stops, s);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // ...and when another thread is writing it, its _exit ends this one too.
    if (ending.exchange(true)) {
        for (;;) ::pause();
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + utcOffsetSeconds;
    long long days = local / 86400;
    long secs = static_cast<long>(local % 86400);
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = static_cast<long>(days - era * 146097);
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = static_cast<long>(yoe + era * 400) + (month <= 2 ? 1 : 0);

    char line[96];
    char* p = line;
    p = putNumber(p, year, 4);
    *p++ = '/';
    p = putNumber(p, month, 2);
    *p++ = '/';
    p = putNumber(p, day, 2);
    *p++ = ' ';
    p = putNumber(p, secs / 3600, 2);
    *p++ = ':';
    p = putNumber(p, secs / 60 % 60, 2);
    *p++ = ':';
    p = putNumber(p, secs % 60, 2);
    for (const char* s = " ERROR: stopped by "; *s != '\0'; ++s) *p++ = *s;
    for (const char* s = signalName(sig); *s != '\0'; ++s) *p++ = *s;
    *p++ = '\n';
    const char* q = line;
    while (q < p) {
        const ssize_t w = ::write(STDERR_FILENO, q, static_cast<size_t>(p - q));
        if (w <= 0) break;
        q += w;
    }
    ::_exit(1);
}

void onStopSignal(int sig) {
    if (sectionDepth.load() > 0) {
        int none = 0;
        pendingSignal.compare_exchange_strong(none, sig);
        // The section may have closed in the meantime without seeing the signal.
        if (sectionDepth.load() > 0) return;
    }
    endRun(sig);
}

}  // namespace

void installTerminationCleanup() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) utcOffsetSeconds = local.tm_gmtoff;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

CleanupSection::CleanupSection() {
    sectionDepth.fetch_add(1);
}

CleanupSection::~CleanupSection() {
    // A signal that arrives after this point finds the depth at 0 and ends the run itself.
    if (sectionDepth.fetch_sub(1) == 1 && pendingSignal.load() != 0 && !answered.load()) {
        endRun(pendingSignal.load());
    }
}

Status stopRequested() {
    const int sig = pendingSignal.load();
    if (sig == 0) return {};
    return fail(std::string("stopped by ") + signalName(sig));
}

int pendingStopSignal() {
    return pendingSignal.load();
}

void answerStop() {
    if (pendingSignal.load() != 0) answered.store(true);
}

void sleepOneSecondUnlessStopped() {
    timespec left{1, 0};
    while (pendingSignal.load() == 0 && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

SignalsHeldForNewThreads::SignalsHeldForNewThreads() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeldForNewThreads::~SignalsHeldForNewThreads() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace shelver
