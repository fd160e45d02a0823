// Reading a desktop.ini or autorun.inf back as Windows and Explorer read it.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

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

// Everything GetPrivateProfileStringW finds in a file: each section it lists (and the one before
// any header, ""), each key it lists there and the value it gives for it, names in ASCII lower
// case as Windows compares them. A section without keys is left out.
using IniReading = std::map<std::string, std::map<std::string, std::string>>;

inline IniReading ini_reading(const std::string& ini) {
    const std::wstring file = os::win32::widen(ini);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
    std::vector<wchar_t> buffer(1 << 21);
    const auto size = static_cast<DWORD>(buffer.size());
    // A list of NUL-ended names, ended by another NUL.
    const auto names = [&](DWORD length) {
        std::vector<std::wstring> list;
        for (const wchar_t* p = buffer.data(); p < buffer.data() + length && *p; p += list.back().size() + 1)
            list.emplace_back(p);
        return list;
    };
    const auto lower = [](std::wstring name) {
        for (wchar_t& c : name)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        return os::win32::narrow(name);
    };
    std::vector<std::wstring> sections = names(GetPrivateProfileSectionNamesW(buffer.data(), size, file.c_str()));
    sections.insert(sections.begin(), L"");
    IniReading reading;
    std::vector<wchar_t> value(1 << 21);
    for (const std::wstring& section : sections) {
        if (reading.contains(lower(section))) continue;
        for (const std::wstring& key :
             names(GetPrivateProfileStringW(section.c_str(), nullptr, L"", buffer.data(), size, file.c_str()))) {
            GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", value.data(), static_cast<DWORD>(value.size()),
                                     file.c_str());
            reading[lower(section)].emplace(lower(key), os::win32::narrow(value.data()));
        }
    }
    return reading;
}

}  // namespace windows_ini
