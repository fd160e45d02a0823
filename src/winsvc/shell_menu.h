// The entry "Change icon with Brisvale" in Explorer's right-click menu, on folders, on a folder's
// background and on drives: written for the current user only (HKCU\Software\Classes), so that it
// needs no administrator rights.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace winsvc {

inline const std::string SHELL_MENU_TEXT = "Change icon with Brisvale";
inline const std::string CLASSES = "Software\\Classes";

// Where the entry goes, below CLASSES, and what the program is given for each.
struct ShellMenuPlace {
    std::string key;     // "Directory\shell\Brisvale"
    std::string option;  // "--folder" or "--drive"
};
extern const std::vector<ShellMenuPlace> SHELL_MENU_PLACES;

// The command line an entry runs: the program quoted, the option, and Explorer's %V.
std::string shell_menu_command(const std::string& program, const std::string& option);

// Writes (or rewrites, so that a moved program is found again) every entry for `program`, the
// full path of brisvale.exe. Keys that did not exist before are recorded in the entry, so that
// uninstalling removes exactly what installing made. os::Error when the registry refuses.
void install_shell_menu(const std::string& program);

// Removes the entries and the keys their installation made; what else is under those keys stays.
// Never fails: what cannot be removed stays.
void uninstall_shell_menu();

struct ShellMenuStatus {
    int installed = 0;                   // how many of the entries are there
    std::optional<std::string> program;  // the program the first entry runs
    bool program_exists = false;         // that program is still where the entry says
};
ShellMenuStatus shell_menu_status();

// "Installed for …", "Not installed", "Installed, but … is no longer there: run install again", …
std::string shell_menu_report(const ShellMenuStatus& status);

}  // namespace winsvc
