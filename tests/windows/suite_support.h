// What several tests of the Windows suite share: the suite's settings, host paths as Wine reaches
// them, and test_tool started as a process of its own.
#pragma once

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/win32/command_line.h"
#include "platform/win32/text.h"

namespace windows_suite {

// A setting of the suite (the test drives, their host folders), which ctest passes in.
inline std::string env(const char* name) {
    const auto value = os::get_env(name);
    if (!value) throw std::runtime_error(std::string(name) + " is not set: run through ctest");
    return *value;
}

// A host path as this Wine process reaches it, through the drive Wine maps to the host's root.
inline std::string through_host(const std::string& host_path) {
    std::string path = "Z:" + host_path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// test_tool.exe, beside the suite.
inline std::string test_tool() {
    const std::string self = os::module_path();
    return self.substr(0, self.rfind('\\')) + "\\test_tool.exe";
}

// test_tool started with a handle to end it by; ended with the test, or by kill().
class Started {
public:
    explicit Started(const std::vector<std::string>& args) {
        std::wstring line = os::win32::widen(os::win32::build_command_line(test_tool(), args));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &info))
            throw std::runtime_error("test_tool did not start: error " + std::to_string(GetLastError()));
        CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
    ~Started() {
        kill();
        CloseHandle(process_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    void kill() {
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, 10000);
    }

private:
    HANDLE process_ = nullptr;
};

}  // namespace windows_suite
