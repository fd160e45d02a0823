// The program's first window, from what its command line asks: the home window, or a tool window
// on the folder or drive it names (with the picture, if one is named, opened as after Browse).
#pragma once

#include "app/program_options.h"
#include "toolkit/widget.h"

namespace app {

// UsageError, before any window opens, for a folder, drive or picture that is not there.
toolkit::Window* open_first_window(const ProgramOptions& options);

// Says what is wrong with the command line: in a message box and on the standard error stream.
void report_usage_error(const std::string& message);

}  // namespace app
