// Building a Windows command line from a list of arguments. Portable (no windows.h): it is
// also compiled natively so that its rules are tested on Linux.
#pragma once

#include <cstddef>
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

// The arguments alone, each quoted by quote_argument, separated by single spaces: what
// ShellExecuteW takes as parameters and puts after the program.
std::string build_parameters(const std::vector<std::string>& args);

// Windows takes a command line of at most this many UTF-16 units, its terminating NUL included;
// CreateProcessW refuses a longer one.
inline constexpr std::size_t MAX_COMMAND_LINE_UNITS = 32767;

// The UTF-16 units, its NUL included, of the command line that ShellExecuteW makes of a program
// and its parameters: the program in quotes, then a space and the parameters when there are any.
std::size_t shell_command_line_units(const std::string& program, const std::string& parameters);

}  // namespace os::win32
