#include "platform/win32/errors.h"

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/text.h"

namespace os::win32 {

std::string system_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "Error " + std::to_string(code) + ".";
    return narrow(text);
}

void fail_code(const std::string& operation, unsigned long code) {
    os::fail(operation, code, system_message(code));
}

void fail_last(const std::string& operation) {
    fail_code(operation, GetLastError());
}

}  // namespace os::win32
