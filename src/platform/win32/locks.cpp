// Named locks across the processes of the session: a mutex, which Windows releases however its
// holder ends.
#include <windows.h>

#include "platform/os.h"
#include "platform/win32/text.h"

using os::win32::widen;

namespace os {

std::optional<Handle> try_lock(const std::string& name) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, widen(name).c_str());
    if (!mutex) return std::nullopt;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    // An abandoned lock was held by a process that ended: it is ours now.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return reinterpret_cast<Handle>(mutex);
    CloseHandle(mutex);
    return std::nullopt;
}

void unlock(Handle lock) {
    HANDLE mutex = reinterpret_cast<HANDLE>(lock);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}  // namespace os
