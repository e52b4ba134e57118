// The extern "C" boundary: no exception may cross it into a host that knows none.
#pragma once

#include "quillon/quillon_c.h"

namespace quillon::capi {

// Runs work and returns its result. Whatever it throws becomes QUILLON_NO_MEMORY: what the
// library lets escape is the system running out of something, memory (std::bad_alloc) or a
// thread, a lock or a handle (std::system_error); anything else is caught too, never passed on.
template <typename Work>
quillon_result guarded(Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return QUILLON_NO_MEMORY;
    }
}

// The same for the two functions that mirror the exported class and answer in their own terms:
// failed is what such a function answers when nothing was done.
template <typename Result, typename Work>
Result guarded_or(Result failed, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return failed;
    }
}

}  // namespace quillon::capi
