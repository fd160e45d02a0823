// Injected faults and crashes, and what a power loss does to data not yet flushed: the means of
// checking that every file the program changes is, at any moment, either as it was or as it
// should become.
#include <fstream>

#include "platform/simulated/state.h"

namespace sim::detail {

std::optional<unsigned long> count_call(Machine& m) {
    if (m.crash_after && m.counted >= m.crash_after) throw sim::Crashed{};
    ++m.counted;
    if (m.counted != m.fail_at) return std::nullopt;
    switch (m.fault) {
        case Fault::disk_full:
            return os::error_disk_full;
        case Fault::access_denied:
            return os::error_access_denied;
        case Fault::sharing_violation:
            return os::error_sharing_violation;
    }
    return std::nullopt;
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

void fail_call(long n, Fault fault) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.fail_at = m.counted + n;
    m.fault = fault;
}

void crash_after(long n) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.crash_after = m.counted + n;
}

long counted_calls() {
    std::lock_guard lock(mutex());
    return machine().counted;
}

void clear_faults() {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.counted = m.fail_at = m.crash_after = 0;
}

void lose_unflushed() {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    for (const std::string& key : m.unflushed) {
        const Location loc = locate(m, key);
        std::error_code ec;
        if (!loc.error && fs::is_regular_file(fs::symlink_status(loc.host, ec)))
            std::ofstream(loc.host, std::ios::binary | std::ios::trunc);
    }
    m.unflushed.clear();
}

}  // namespace sim
