// Windows error codes turned into the seam's exceptions.
#pragma once

#include <string>

namespace os::win32 {

// FormatMessageW's text for a Windows error code, without its line end; "Error {code}." when
// the system has no text for it.
std::string system_message(unsigned long code);

// os::fail(operation, code, system_message(code)).
[[noreturn]] void fail_code(const std::string& operation, unsigned long code);

// fail_code with GetLastError(); call it straight after the failed call.
[[noreturn]] void fail_last(const std::string& operation);

}  // namespace os::win32
