// What brisvale.exe is asked to open from its command line (Explorer's right-click entry, a
// shortcut, a script): nothing (the home window), a folder or a drive, with a picture or not.
// Portable, so that the rules are tested natively.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace app {

// One line telling what is wrong; the program shows it and ends with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProgramOptions {
    enum class Target { home, folder, drive } target = Target::home;
    std::string folder;                  // Target::folder: the folder as given
    std::string drive;                   // Target::drive: the letter, upper case
    std::optional<std::string> picture;  // opened at once, as after Browse
};

// The arguments after the program's name:
//   (none)  |  --folder PATH [--picture FILE]  |  --drive E: [--picture FILE]
// A drive is "E", "E:" or "E:\" in either case; a folder that is a drive's root (the background
// of a drive in Explorer) opens that drive. Explorer's "%V" in quotes turns a trailing backslash
// into a quote ("E:\" arrives as E:"); a path cannot hold a quote, so one at the end is taken back
// to the backslash it was. Whether the targets exist is checked by the program, not here.
ProgramOptions parse_program_options(const std::vector<std::string>& args);

// The folder as Windows will take it (winsvc::resolve_folder): any spelling of a drive's root
// ("D:\x\..", "\\?\E:\", "\\.\E:") opens that drive; what is no folder (a share's root, a device,
// a name that ends with a dot or a space) is a UsageError that says why.
ProgramOptions resolve_folder_target(ProgramOptions options);

inline const std::string PROGRAM_USAGE = "brisvale.exe [--folder FOLDER | --drive E:] [--picture FILE]";

}  // namespace app
