/*
 * Converts text from the system's ANSI code page to UTF-8, by way of UTF-16.
 */
#include <windows.h>

#include "platform/os.h"
#include "platform/win32/text.h"

namespace os {

std::string ansi_to_utf8(std::string_view bytes) {
    // MultiByteToWideChar rejects a length of zero.
    if (bytes.empty()) return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
    return win32::narrow(wide);
}

}  // namespace os
