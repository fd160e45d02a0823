// brisvale-cli: the drive and folder pipelines and reports from the command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the pipeline failed, or the picture could not be used
inline constexpr int EXIT_USAGE = 2;   // bad arguments, an unknown drive or a missing folder

// Runs one command given by `args` (without the program name). Progress lines go to `out` as
// they arrive, then the outcome; usage errors go to `err`. The start-up values (the Windows
// generation and the stores) must be fixed before.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
