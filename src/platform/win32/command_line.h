// Building a Windows command line from a list of arguments. Portable (no windows.h): it is
// also compiled natively so that its rules are tested on Linux.
#pragma once

#include <string>
#include <vector>

namespace os::win32 {

// One argument as CommandLineToArgvW and the MSVC runtime parse it back: quoted when empty or
// when it holds a space, tab, newline or quote; inside quotes, each quote is escaped and the
// backslashes before it (or before the closing quote) are doubled. Other backslashes stay.
std::string quote_argument(const std::string& argument);

// The program name followed by the arguments, separated by single spaces. The program name is
// parsed by its own rule (a quote only opens or closes, backslashes are literal), so it is
// quoted when it holds a space or tab and never escaped.
std::string build_command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace os::win32
