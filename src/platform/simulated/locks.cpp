// Named locks across processes: this process's, and those a test says another process holds.
#include "platform/simulated/state.h"

using namespace sim::detail;

namespace sim {

// Only later try_lock calls see the name. A lock this process already took stays in held_locks
// until it is unlocked.
void hold_lock_elsewhere(const std::string& name, bool held) {
    std::lock_guard lock(mutex());
    if (held)
        machine().held_elsewhere.insert(name);
    else
        machine().held_elsewhere.erase(name);
}

std::vector<std::string> held_locks() {
    std::lock_guard lock(mutex());
    std::vector<std::string> names;
    for (const auto& [handle, name] : machine().locks) names.push_back(name);
    return names;
}

}  // namespace sim

namespace os {

std::optional<Handle> try_lock(const std::string& name) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"CreateMutexW", name});
    // The call is recorded before this test, so refused tries show up in the record too.
    if (m.held_elsewhere.contains(name)) return std::nullopt;
    // This process is refused its own lock as well: a second try_lock("a") gives nullopt until the
    // first handle is unlocked.
    for (const auto& [handle, held] : m.locks)
        if (held == name) return std::nullopt;
    const Handle handle = new_handle(m);
    m.locks[handle] = name;
    return handle;
}

// A handle that holds no lock is ignored.
void unlock(Handle handle) {
    std::lock_guard lock(mutex());
    machine().locks.erase(handle);
}

}  // namespace os
