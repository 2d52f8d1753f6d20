// Runs a piece of work on a thread whose stack holds the deepest recursion allowed.
#pragma once

#include <cstddef>

#include "base/error.h"

namespace shelver::templates {

// Runs fn(arg) on a new thread with a stack of stackBytes and waits for it to end.
Status runOnLargeStack(size_t stackBytes, void (*fn)(void*), void* arg);

template <typename F>
Status runOnLargeStack(size_t stackBytes, F& work) {
    return runOnLargeStack(
        stackBytes, [](void* p) { (*static_cast<F*>(p))(); }, &work);
}

}  // namespace shelver::templates
