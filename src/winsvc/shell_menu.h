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

// A place whose "Brisvale" key is another program's: neither installing nor uninstalling touches
// it. A key is ours when it carries our record of created keys or its command starts a
// brisvale.exe, wherever that is.
struct ForeignShellMenuKey {
    std::string key;                     // "Directory\shell\Brisvale"
    std::optional<std::string> command;  // what it runs, when it has a command
    std::optional<std::string> text;     // its default value, the text Explorer shows
};

// "Directory\shell\Brisvale belongs to another program ("other.exe" --x "%V"); left alone."
std::string shell_menu_left_alone(const ForeignShellMenuKey& other);

struct ShellMenuChange {
    int entries = 0;                              // entries written, or removed
    std::vector<ForeignShellMenuKey> left_alone;  // in the order of SHELL_MENU_PLACES
};

// Writes (or rewrites, so that a moved program is found again) every entry for `program`, the
// full path of brisvale.exe, where the place is free or ours. Keys that did not exist before are
// recorded in the entry, so that uninstalling removes exactly what installing made. os::Error
// when the registry refuses.
ShellMenuChange install_shell_menu(const std::string& program);

// Removes our entries and the keys their installation made; what else is under those keys stays.
// Never fails: what cannot be removed stays.
ShellMenuChange uninstall_shell_menu();

struct ShellMenuStatus {
    int installed = 0;                   // how many of our entries are there
    std::optional<std::string> program;  // the program the first of them runs
    bool program_exists = false;         // that program is still where the entry says
    std::vector<ForeignShellMenuKey> others;
};
ShellMenuStatus shell_menu_status();

// "Installed for …", "Not installed", "Installed, but … is no longer there: run install again", …,
// then a line for each place that holds another program's key.
std::string shell_menu_report(const ShellMenuStatus& status);

}  // namespace winsvc
