// Explorer closed and started again through the Restart Manager, which asks it to close (as for an
// installer's update) and brings it back with its windows, instead of ending it.
#include <windows.h>
// After windows.h, which they need.
#include <restartmanager.h>
#include <tlhelp32.h>

#include "platform/os.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"

namespace os {

namespace {

// An explorer.exe process of this session: its id with its start time, by which the Restart Manager
// tells it from a later process that reuses the id, and a handle that shows whether it has ended.
struct Explorer {
    RM_UNIQUE_PROCESS id;
    win32::UniqueHandle process;
};

// Another user's Explorer is never touched.
std::vector<Explorer> session_explorers() {
    std::vector<Explorer> found;
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return found;
    const win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        DWORD its_session = 0;
        if (lstrcmpiW(entry.szExeFile, L"explorer.exe") != 0 ||
            !ProcessIdToSessionId(entry.th32ProcessID, &its_session) || its_session != session)
            continue;
        win32::UniqueHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        FILETIME created{}, exited{}, kernel{}, user{};
        if (!process || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) continue;
        found.push_back({{entry.th32ProcessID, created}, std::move(process)});
    }
    return found;
}

RmCall call(const char* name, DWORD code) {
    return {name, code, code == ERROR_SUCCESS ? std::string() : win32::system_message(code)};
}

}  // namespace

RmRestartResult rm_restart_explorer(const std::function<void()>& while_closed) {
    RmRestartResult result;
    const std::vector<Explorer> explorers = session_explorers();
    std::vector<RM_UNIQUE_PROCESS> ids;
    for (const Explorer& e : explorers) {
        ids.push_back(e.id);
        result.process_ids.push_back(e.id.dwProcessId);
    }

    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    result.calls.push_back(call("RmStartSession", RmStartSession(&session, 0, key)));
    if (result.calls.back().code != ERROR_SUCCESS) return result;

    if (!explorers.empty()) {
        result.calls.push_back(call(
            "RmRegisterResources",
            RmRegisterResources(session, 0, nullptr, static_cast<UINT>(ids.size()), ids.data(), 0, nullptr)));
        if (result.calls.back().code == ERROR_SUCCESS) {
            result.calls.push_back(call("RmShutdown", RmShutdown(session, 0, nullptr)));
            // RmShutdown returns once the processes have ended; one still running did not close.
            for (const Explorer& e : explorers)
                if (WaitForSingleObject(e.process.get(), 0) == WAIT_TIMEOUT)
                    result.still_running.push_back(e.id.dwProcessId);
            if (result.calls.back().code == ERROR_SUCCESS && result.still_running.empty() && while_closed)
                while_closed();
            result.calls.push_back(call("RmRestart", RmRestart(session, 0, nullptr)));
        }
    }
    result.calls.push_back(call("RmEndSession", RmEndSession(session)));
    return result;
}

}  // namespace os
