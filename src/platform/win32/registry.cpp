// The registry: string values under HKLM and HKCU, in the view that matches this program.
#include <windows.h>

#include <map>
#include <mutex>

#include "platform/os.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"

using os::win32::narrow;
using os::win32::widen;

namespace os {
namespace {

HKEY hive_key(Hive hive) {
    return hive == Hive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::string key_name(Hive hive, const std::string& subkey) {
    return (hive == Hive::local_machine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") + subkey;
}

// The full name of each open key, so that a failed value call can say which key it was.
std::mutex open_keys_mutex;
std::map<std::uintptr_t, std::string> open_keys;

std::string name_of(RegKey key) {
    std::lock_guard lock(open_keys_mutex);
    auto found = open_keys.find(key.handle);
    return found == open_keys.end() ? "?" : found->second;
}

RegKey remember(HKEY key, std::string name) {
    RegKey result{reinterpret_cast<std::uintptr_t>(key)};
    std::lock_guard lock(open_keys_mutex);
    open_keys[result.handle] = std::move(name);
    return result;
}

HKEY handle_of(RegKey key) {
    return reinterpret_cast<HKEY>(key.handle);
}

// The registry functions return their error instead of setting the last error.
void check(LSTATUS status, const char* function, const std::string& key) {
    if (status != ERROR_SUCCESS)
        win32::fail_code(std::string(function) + " '" + key + "'", static_cast<DWORD>(status));
}

}  // namespace

RegKey reg_create_key(Hive hive, const std::string& subkey, std::uint32_t access) {
    HKEY key = nullptr;
    std::string name = key_name(hive, subkey);
    check(RegCreateKeyExW(hive_key(hive), widen(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                          nullptr, &key, nullptr),
          "RegCreateKeyExW", name);
    return remember(key, std::move(name));
}

RegKey reg_open_key(Hive hive, const std::string& subkey, std::uint32_t access) {
    HKEY key = nullptr;
    std::string name = key_name(hive, subkey);
    check(RegOpenKeyExW(hive_key(hive), widen(subkey).c_str(), 0, access, &key), "RegOpenKeyExW", name);
    return remember(key, std::move(name));
}

void reg_set_string(RegKey key, const std::string& value_name, const std::string& data) {
    std::wstring wide_data = widen(data);
    // REG_SZ data includes its terminating NUL.
    auto size = static_cast<DWORD>((wide_data.size() + 1) * sizeof(wchar_t));
    check(RegSetValueExW(handle_of(key), widen(value_name).c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(wide_data.c_str()), size),
          "RegSetValueExW", name_of(key));
}

std::string reg_query_string(RegKey key, const std::string& value_name) {
    std::wstring wide_name = widen(value_name);
    std::wstring data(128, L'\0');
    for (;;) {
        DWORD type = 0;
        auto size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        LSTATUS status = RegQueryValueExW(handle_of(key), wide_name.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_MORE_DATA) {
            // The value may grow between two calls: keep going until it fits.
            data.resize(size / sizeof(wchar_t) + 1);
            continue;
        }
        check(status, "RegQueryValueExW", name_of(key));
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            check(ERROR_DATATYPE_MISMATCH, "RegQueryValueExW", name_of(key));
        data.resize(size / sizeof(wchar_t));
        // Stored strings usually end with their NUL, but nothing makes a writer include it.
        while (!data.empty() && data.back() == L'\0') data.pop_back();
        return narrow(data);
    }
}

std::vector<std::string> reg_subkey_names(RegKey key) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        // A key's name has at most 255 characters.
        wchar_t name[256];
        DWORD length = 256;
        const LSTATUS status =
            RegEnumKeyExW(handle_of(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return names;
        check(status, "RegEnumKeyExW", name_of(key));
        names.push_back(narrow(std::wstring_view(name, length)));
    }
}

void reg_delete_key(Hive hive, const std::string& subkey) {
    check(RegDeleteKeyW(hive_key(hive), widen(subkey).c_str()), "RegDeleteKeyW", key_name(hive, subkey));
}

void reg_close_key(RegKey key) {
    {
        std::lock_guard lock(open_keys_mutex);
        open_keys.erase(key.handle);
    }
    RegCloseKey(handle_of(key));
}

}  // namespace os
