/*
 * Starts a thread with the requested stack size, runs the callback on it and blocks until the
 * callback returns, so the caller sees one synchronous call.
 */
#include "templates/large_stack.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace shelver::templates {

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

std::unexpected<Error> threadError(int err) {
    std::string reason = std::strerror(err);
    for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return fail("cannot start a thread for a deeply nested template: " + reason);
}

}  // namespace

Status runOnLargeStack(size_t stackBytes, void (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    if (const int err = pthread_attr_init(&attr); err != 0) return threadError(err);
    // A rejected size skips the creation but still reaches the destroy below, so the attributes
    // are released on both paths.
    int err = pthread_attr_setstacksize(&attr, stackBytes);
    Job job{fn, arg};
    pthread_t thread;
    if (err == 0) err = pthread_create(&thread, &attr, runJob, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) return threadError(err);
    // The thread reads job from this frame; returning before the join would leave it a dangling
    // pointer.
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace shelver::templates
