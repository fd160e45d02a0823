// Reading a desktop.ini or autorun.inf back as Windows and Explorer read it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/text.h"

namespace windows_ini {

// What GetPrivateProfileStringW finds. The profile functions cache a file they have read, and a
// rewrite within the same second of its timestamp can go unseen (so under Wine): the cache is
// flushed first, as Windows documents it, with WritePrivateProfileStringW(NULL, NULL, NULL, file).
inline std::string ini_value(const std::string& ini, const char* section, const char* key) {
    const std::wstring file = os::win32::widen(ini);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
    wchar_t text[1024] = {};
    GetPrivateProfileStringW(os::win32::widen(section).c_str(), os::win32::widen(key).c_str(), L"", text,
                             1024, file.c_str());
    return os::win32::narrow(text);
}

}  // namespace windows_ini
