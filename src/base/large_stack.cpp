/*
 * Packs the function and its argument into a Job, starts a thread that runs it through runJob, and
 * joins that thread before returning. The caller is blocked meanwhile.
 */
#include "base/large_stack.h"

#include <pthread.h>

#include <string>

namespace shelver {

namespace {

struct Job {
    void (*fn)(void*);
    void* arg;
};

void* runJob(void* p) {
    const auto* job = static_cast<const Job*>(p);
    job->fn(job->arg);
    return nullptr;
}

std::unexpected<Error> threadError(std::string_view purpose, int err) {
    return fail("cannot start a thread for " + std::string(purpose) + ": " + systemReason(err));
}

}  // namespace

Status runOnLargeStack(size_t stackBytes, std::string_view purpose, void (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    if (const int err = pthread_attr_init(&attr); err != 0) return threadError(purpose, err);
    int err = pthread_attr_setstacksize(&attr, stackBytes);
    // The thread reads this local through a pointer, which stays valid only because the join comes
    // before the return.
    Job job{fn, arg};
    pthread_t thread;
    if (err == 0) err = pthread_create(&thread, &attr, runJob, &job);
    // Runs before err is looked at, so the attributes are released on failure too.
    pthread_attr_destroy(&attr);
    if (err != 0) return threadError(purpose, err);
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace shelver
