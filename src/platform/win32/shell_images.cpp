// The shell's system image list: which image shows a path, and telling the shell an image changed.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/os.h"
#include "platform/win32/text.h"

using os::win32::widen;

namespace os {

std::optional<int> sh_get_file_info_image_index(const std::string& path) {
    // SHGetFileInfoW needs COM on the calling thread, and a pipeline's worker has none of its own.
    // A thread already in another apartment keeps it (RPC_E_CHANGED_MODE) and is not uninitialised.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide = widen(path);
    SHFILEINFOW info{};
    // With SHGFI_SYSICONINDEX the result is the system image list's handle, null on failure.
    const DWORD_PTR list = SHGetFileInfoW(wide.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX);
    if (SUCCEEDED(com)) CoUninitialize();
    if (!list) return std::nullopt;
    return info.iIcon;
}

void sh_update_image(const std::string& hash_item, int icon_index, unsigned int flags, int image_index) {
    const std::wstring wide = widen(hash_item);
    SHUpdateImageW(wide.c_str(), icon_index, flags, image_index);
}

}  // namespace os
