// Version, rights, the program's own path and command line, environment and clock.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>

#include "platform/os.h"
#include "platform/win32/text.h"

using os::win32::narrow;
using os::win32::widen;

namespace os {

std::string windows_version() {
    // GetVersionExW lies to programs without a compatibility manifest; ntdll does not.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return "";
    auto rtl_get_version =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!rtl_get_version) return "";
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtl_get_version(&info) != 0) return "";
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

namespace {

// A folder that a Windows call writes into a buffer, growing the buffer when it is too small.
template <class Call>
std::string folder_from(Call call) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        UINT length = call(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) return "";
        if (length < buffer.size()) {
            buffer.resize(length);
            return narrow(buffer);
        }
        buffer.resize(length);
    }
}

}  // namespace

std::string system_folder() {
    return folder_from([](wchar_t* buffer, UINT size) { return GetSystemDirectoryW(buffer, size); });
}

std::string windows_folder() {
    // The system's own Windows folder: GetWindowsDirectoryW gives a private one on a terminal server.
    return folder_from([](wchar_t* buffer, UINT size) { return GetSystemWindowsDirectoryW(buffer, size); });
}

bool is_user_an_admin() {
    return IsUserAnAdmin() != FALSE;
}

std::string module_path() {
    // Grow until the path fits: it may be longer than MAX_PATH.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return "";
        if (length < buffer.size()) {
            buffer.resize(length);
            return narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> command_line_words() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return {};
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) result.push_back(narrow(words[i]));
    LocalFree(words);
    return result;
}

bool shell_execute_runas(const std::string& file, const std::string& parameters) {
    std::wstring wide_file = widen(file);
    std::wstring wide_parameters = widen(parameters);
    // ShellExecuteW's result is an error code when it is 32 or less (a declined elevation among them).
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"runas", wide_file.c_str(), wide_parameters.c_str(), nullptr, SW_SHOWNORMAL));
    return result > 32;
}

void exit_process(int status) {
    ExitProcess(static_cast<UINT>(status));
}

void sh_change_notify(long event, unsigned int flags, const std::optional<std::string>& path) {
    std::wstring wide_path = path ? widen(*path) : std::wstring();
    SHChangeNotify(event, flags, path ? wide_path.c_str() : nullptr, nullptr);
}

std::optional<std::string> get_env(const std::string& name) {
    std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length =
            GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // 0 is both "not set" and "set to the empty string"; only the error code tells them apart.
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return narrow(value);
        }
        value.resize(length);  // the size needed, with its terminating NUL
    }
}

std::string temp_folder() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    buffer.resize(length < buffer.size() ? length : 0);
    // Keep the backslash of a bare root ("C:\"): without it the path means another folder.
    if (buffer.size() > 3 && buffer.back() == L'\\') buffer.pop_back();
    return narrow(buffer);
}

double now() {
    FILETIME time;
    GetSystemTimePreciseAsFileTime(&time);
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    // 100 ns ticks since 1601-01-01; 11644473600 s lie between then and 1970-01-01.
    constexpr unsigned long long unix_epoch = 116444736000000000ULL;
    return static_cast<double>(static_cast<long long>(ticks.QuadPart - unix_epoch)) / 1e7;
}

void sleep(double seconds) {
    if (seconds <= 0) return;
    double milliseconds = seconds * 1000.0 + 0.5;
    Sleep(milliseconds >= static_cast<double>(INFINITE - 1) ? INFINITE - 1
                                                            : static_cast<DWORD>(milliseconds));
}

ClockTime local_clock() {
    SYSTEMTIME time;
    GetLocalTime(&time);
    return {time.wHour, time.wMinute, time.wSecond};
}

}  // namespace os
