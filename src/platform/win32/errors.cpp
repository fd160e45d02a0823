/*
 * Ends a failed Windows call in os::fail, with the operation, the error code and the system's
 * message for it.
 */
#include "platform/win32/errors.h"

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/text.h"

namespace os::win32 {

void fail_code(const std::string& operation, unsigned long code) {
    os::fail(operation, code, system_message(code));
}

void fail_last(const std::string& operation) {
    fail_code(operation, GetLastError());
}

}  // namespace os::win32
