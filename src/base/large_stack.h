// Runs a piece of work on a thread whose stack holds the deepest recursion allowed.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace shelver {

// Runs fn(arg) on a new thread with a stack of stackBytes and waits for it to end.
// `purpose` completes the error text: "cannot start a thread for PURPOSE: reason".
Status runOnLargeStack(size_t stackBytes, std::string_view purpose, void (*fn)(void*), void* arg);

template <typename F>
Status runOnLargeStack(size_t stackBytes, std::string_view purpose, F& work) {
    return runOnLargeStack(
        stackBytes, purpose, [](void* p) { (*static_cast<F*>(p))(); }, &work);
}

}  // namespace shelver
