// Files read through a handle, piece by piece: no view is mapped, since a mapped view whose drive
// goes away raises an in-page error that would end the program, where ReadFile returns one.
#include <windows.h>

#include <algorithm>

#include "platform/os.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"

namespace os {

Handle open_for_reading(const std::string& path) {
    const std::string operation = "Cannot read '" + path + "'";
    if (!is_plain_path(path)) win32::fail_code(operation, ERROR_INVALID_NAME);
    // FILE_FLAG_BACKUP_SEMANTICS lets this open a folder as well as a file. Sharing everything
    // leaves others free to write, rename or delete the file while the handle is open.
    const HANDLE file = CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) win32::fail_last(operation);
    return reinterpret_cast<Handle>(file);
}

std::uint32_t get_file_type(Handle file) {
    return GetFileType(reinterpret_cast<HANDLE>(file));
}

FileInformation get_file_information(Handle file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &info))
        win32::fail_last("GetFileInformationByHandle");
    // Widened before the shift, since a 32-bit value cannot be shifted by 32: high 1 and low 5
    // give 4294967301.
    return {info.dwFileAttributes, std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow};
}

// Repeats short reads until count bytes are in, so a result below count means that the file ended
// there.
std::size_t read_file_at(Handle file, std::uint64_t offset, void* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // The offset travels with each call, so no earlier read's file position matters. The
        // handle was opened without FILE_FLAG_OVERLAPPED, so ReadFile still waits for the data.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD read = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(file), static_cast<char*>(into) + done, chunk, &read, &at)) {
            // With an explicit offset, a read at the end fails with this code instead of
            // succeeding with zero bytes.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            win32::fail_last("ReadFile");
        }
        if (read == 0) break;
        done += read;
    }
    return done;
}

}  // namespace os
