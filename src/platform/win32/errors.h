// Windows error codes turned into the seam's exceptions.
#pragma once

#include <string>

#include "platform/win32/text.h"

namespace os::win32 {

// os::fail(operation, code, system_message(code)).
[[noreturn]] void fail_code(const std::string& operation, unsigned long code);

// fail_code with GetLastError(); call it straight after the failed call.
[[noreturn]] void fail_last(const std::string& operation);

}  // namespace os::win32
