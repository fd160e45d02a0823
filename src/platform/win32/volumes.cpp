// A volume opened as a device, for locking, dismounting and ejecting it.
#include <windows.h>

#include "platform/os.h"
#include "platform/win32/text.h"

namespace os {

Handle create_file(const std::string& path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t flags) {
    HANDLE handle =
        CreateFileW(win32::widen(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null; it becomes invalid_handle
    // here, the one value that callers and close_handle test for.
    return handle == INVALID_HANDLE_VALUE ? invalid_handle : reinterpret_cast<Handle>(handle);
}

bool device_io_control(Handle handle, std::uint32_t code) {
    DWORD bytes = 0;
    // No data goes in or comes out, but without an OVERLAPPED the call still needs somewhere to
    // write the byte count.
    return DeviceIoControl(reinterpret_cast<HANDLE>(handle), code, nullptr, 0, nullptr, 0, &bytes, nullptr) !=
           FALSE;
}

unsigned long get_last_error() {
    // Ask straight after the failed call, since a later API call may overwrite the thread's value.
    return GetLastError();
}

void close_handle(Handle handle) {
    if (handle != invalid_handle) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace os
