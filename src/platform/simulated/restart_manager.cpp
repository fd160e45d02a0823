// The Restart Manager on the simulated Explorer: it closes only when asked successfully, and comes
// back with its windows.
#include "platform/simulated/state.h"

using namespace sim::detail;

namespace sim {

void script_restart_manager(const RestartManagerScript& script) {
    std::lock_guard lock(mutex());
    machine().restart_manager = script;
}

int explorer_restarts() {
    std::lock_guard lock(mutex());
    return machine().explorer.restarts;
}

}  // namespace sim

namespace os {

namespace {

RmCall made(Machine& m, sim::Call record, const char* name, unsigned long code) {
    m.record.push_back(std::move(record));
    // Windows' text for the code the Restart Manager of a system without one gives; others by number.
    std::string message = code == 120 ? "This function is not supported on this system."
                          : code      ? "Error " + std::to_string(code) + "."
                                      : "";
    return {name, code, message};
}

}  // namespace

RmRestartResult rm_restart_explorer(const std::function<void()>& while_closed) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    RmRestartResult result;
    result.calls.push_back(made(m, {"RmStartSession"}, "RmStartSession", 0));
    if (m.explorer.running) {
        result.process_ids.push_back(4242);
        result.calls.push_back(made(m, {"RmRegisterResources", "4242"}, "RmRegisterResources", 0));
        const sim::RestartManagerScript script = m.restart_manager;
        result.calls.push_back(made(m, {"RmShutdown", hex(0)}, "RmShutdown", script.shutdown));
        const bool closed = script.shutdown == 0 && !script.closes_nothing;
        if (!closed) result.still_running.push_back(4242);
        if (closed) {
            m.explorer.running = m.explorer.listed = false;
            m.explorer.countdown = 0;
            if (while_closed) while_closed();
        }
        result.calls.push_back(made(m, {"RmRestart"}, "RmRestart", script.restart));
        if (closed && script.restart == 0) {
            m.explorer.running = m.explorer.listed = true;
            ++m.explorer.restarts;
        }
    }
    result.calls.push_back(made(m, {"RmEndSession"}, "RmEndSession", 0));
    return result;
}

}  // namespace os
