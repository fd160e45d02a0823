// UTF-8 inside the program, UTF-16 at the Win32 calls; and the system's own text for an error code.
// A library of its own, as the windowing toolkit uses it too.
#pragma once

#include <string>
#include <string_view>

namespace os::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// FormatMessageW's text for a Windows error code, without its line end; "Error {code}." when
// the system has no text for it.
std::string system_message(unsigned long code);

}  // namespace os::win32
