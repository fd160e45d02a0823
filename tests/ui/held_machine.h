// Holding the simulated machine from a UI test, to catch a job in the middle.
#pragma once

#include <mutex>

#include "platform/simulated/state.h"

namespace ui_test {

// The simulated machine serves one call at a time: a job's worker waits at its next call until
// release(), while this thread, holding it, goes on using it.
class HeldMachine {
public:
    HeldMachine() : lock_(sim::detail::mutex()) {}
    void release() { lock_.unlock(); }

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace ui_test
