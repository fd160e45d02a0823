// Drive letters: which exist, their type, whether they answer, their label and file system.
#include <windows.h>

#include "platform/os.h"
#include "platform/win32/text.h"

using os::win32::narrow;
using os::win32::widen;

namespace os {

std::uint32_t get_logical_drives() {
    return GetLogicalDrives();
}

// The root goes to Windows as given, so it needs its trailing backslash, as in "C:\". A root that
// does not exist gives DRIVE_NO_ROOT_DIR, not an exception.
unsigned int get_drive_type(const std::string& root) {
    return GetDriveTypeW(widen(root).c_str());
}

bool get_disk_free_space_probe(const std::string& root) {
    // The sizes are not wanted, hence the null outputs: success alone shows that the drive
    // answers.
    return GetDiskFreeSpaceExW(widen(root).c_str(), nullptr, nullptr, nullptr) != FALSE;
}

// MAX_PATH + 1: what GetVolumeInformationW documents for both buffers.
constexpr DWORD volume_buffer_size = MAX_PATH + 1;

std::optional<std::string> get_volume_label(const std::string& root) {
    wchar_t label[volume_buffer_size] = {};
    // A volume without a label still succeeds and gives a label without text; nullopt means that
    // the query itself failed.
    if (!GetVolumeInformationW(widen(root).c_str(), label, volume_buffer_size, nullptr, nullptr, nullptr,
                               nullptr, 0))
        return std::nullopt;
    return narrow(label);
}

std::optional<std::string> get_volume_file_system(const std::string& root) {
    wchar_t file_system[volume_buffer_size] = {};
    // The same query with the label left out, so only the file system's name is filled in.
    if (!GetVolumeInformationW(widen(root).c_str(), nullptr, 0, nullptr, nullptr, nullptr, file_system,
                               volume_buffer_size))
        return std::nullopt;
    return narrow(file_system);
}

}  // namespace os
