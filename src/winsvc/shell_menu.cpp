#include "winsvc/shell_menu.h"

#include <algorithm>

#include "platform/os.h"
#include "winsvc/registry_values.h"

namespace winsvc {

namespace {

constexpr os::Hive HIVE = os::Hive::current_user;
// In each entry: the keys above it that installing it created, separated by ';'.
const std::string CREATED_KEYS = "BrisvaleCreatedKeys";

std::string classes_key(const std::string& key) {
    return CLASSES + "\\" + key;
}

bool key_exists(const std::string& key) {
    try {
        os::reg_close_key(os::reg_open_key(HIVE, classes_key(key), os::key_read));
        return true;
    } catch (const os::Error&) {
        return false;
    }
}

std::optional<std::string> read_value(const std::string& key, const std::string& name) {
    return read_registry_string(HIVE, classes_key(key), name);
}

void write_values(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values) {
    const os::RegKey k = os::reg_create_key(HIVE, classes_key(key), os::key_write);
    try {
        for (const auto& [name, data] : values) os::reg_set_string(k, name, data);
    } catch (...) {
        os::reg_close_key(k);
        throw;
    }
    os::reg_close_key(k);
}

// The keys above the entry, outermost first: "Directory", "Directory\shell" for
// "Directory\shell\Brisvale".
std::vector<std::string> parents_of(const std::string& key) {
    std::vector<std::string> out;
    for (std::size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1))
        out.push_back(key.substr(0, at));
    return out;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool delete_key(const std::string& key) {
    try {
        os::reg_delete_key(HIVE, classes_key(key));
        return true;
    } catch (const os::Error&) {
        return false;
    }
}

// The program of a command line that starts with a quoted path.
std::optional<std::string> program_of(const std::string& command) {
    if (command.size() < 2 || command[0] != '"') return std::nullopt;
    const std::size_t close = command.find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    return command.substr(1, close - 1);
}

// Whether a command starts a brisvale.exe: a copy of ours that moved is still ours to rewrite.
bool runs_brisvale(const std::string& command) {
    const std::optional<std::string> program = program_of(command);
    if (!program) return false;
    std::string name = program->substr(program->find_last_of("\\/") + 1);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name == "brisvale.exe";
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

// The key at `key` when another program's; nothing when it is absent or ours.
std::optional<ForeignShellMenuKey> foreign_key(const std::string& key) {
    if (!key_exists(key) || read_value(key, CREATED_KEYS)) return std::nullopt;
    const std::optional<std::string> command = non_empty(read_value(key + "\\command", ""));
    if (command && runs_brisvale(*command)) return std::nullopt;
    return ForeignShellMenuKey{key, command, non_empty(read_value(key, ""))};
}

}  // namespace

const std::vector<ShellMenuPlace> SHELL_MENU_PLACES{
    {"Directory\\shell\\Brisvale", "--folder"},
    {"Directory\\Background\\shell\\Brisvale", "--folder"},
    {"Drive\\shell\\Brisvale", "--drive"},
};

std::string shell_menu_command(const std::string& program, const std::string& option) {
    // A path holds no quote, so quoting it whole is enough.
    return "\"" + program + "\" " + option + " \"%V\"";
}

std::string shell_menu_left_alone(const ForeignShellMenuKey& other) {
    std::string whose;
    if (other.command)
        whose = " (" + *other.command + ")";
    else if (other.text)
        whose = " (no command, shown as \"" + *other.text + "\")";
    return other.key + " belongs to another program" + whose + "; left alone.";
}

ShellMenuChange install_shell_menu(const std::string& program) {
    ShellMenuChange change;
    for (const ShellMenuPlace& place : SHELL_MENU_PLACES) {
        if (auto other = foreign_key(place.key)) {
            change.left_alone.push_back(std::move(*other));
            continue;
        }
        // What an earlier installation made stays recorded: it is still ours to remove.
        std::vector<std::string> created = split(read_value(place.key, CREATED_KEYS).value_or(""));
        for (const std::string& parent : parents_of(place.key))
            if (!key_exists(parent)) created.push_back(parent);
        std::string record;
        for (const std::string& key : created) record += (record.empty() ? "" : ";") + key;
        // The record first: a key left half-written is still known as ours.
        std::vector<std::pair<std::string, std::string>> values{
            {CREATED_KEYS, record}, {"", SHELL_MENU_TEXT}, {"Icon", program + ",0"}};
        // Explorer offers a command for at most 15 selected items unless told otherwise; it starts
        // the program once for each of them, and the programs gather their folders in one window.
        if (place.option == "--folder") values.emplace_back("MultiSelectModel", "Player");
        write_values(place.key, values);
        write_values(place.key + "\\command", {{"", shell_menu_command(program, place.option)}});
        ++change.entries;
    }
    return change;
}

ShellMenuChange uninstall_shell_menu() {
    ShellMenuChange change;
    std::vector<std::string> created;
    for (const ShellMenuPlace& place : SHELL_MENU_PLACES) {
        if (!key_exists(place.key)) continue;
        if (auto other = foreign_key(place.key)) {
            change.left_alone.push_back(std::move(*other));
            continue;
        }
        const std::vector<std::string> made = split(read_value(place.key, CREATED_KEYS).value_or(""));
        delete_key(place.key + "\\command");
        if (delete_key(place.key)) {
            created.insert(created.end(), made.begin(), made.end());
            ++change.entries;
        }
    }
    // Then the keys above the entries that installing made, the deepest first, as a key goes only
    // once it has no subkeys. One that has gained a subkey or a default value since is someone
    // else's too, and stays.
    std::sort(created.begin(), created.end(), [](const std::string& a, const std::string& b) {
        const auto depth = [](const std::string& k) { return std::count(k.begin(), k.end(), '\\'); };
        return depth(a) != depth(b) ? depth(a) > depth(b) : a < b;
    });
    created.erase(std::unique(created.begin(), created.end()), created.end());
    for (const std::string& key : created)
        if (read_value(key, "").value_or("").empty()) delete_key(key);
    return change;
}

ShellMenuStatus shell_menu_status() {
    ShellMenuStatus status;
    for (const ShellMenuPlace& place : SHELL_MENU_PLACES) {
        if (auto other = foreign_key(place.key)) {
            status.others.push_back(std::move(*other));
            continue;
        }
        const auto command = read_value(place.key + "\\command", "");
        if (!command || command->empty()) continue;
        ++status.installed;
        if (!status.program) status.program = program_of(*command);
    }
    status.program_exists = status.program && os::is_file(*status.program);
    return status;
}

namespace {

std::string our_report(const ShellMenuStatus& status) {
    const int total = static_cast<int>(SHELL_MENU_PLACES.size());
    const int ours = total - static_cast<int>(status.others.size());
    if (status.installed == 0) return "Not installed.";
    if (!status.program) return "Installed, but its command names no program: run install again.";
    if (!status.program_exists)
        return "Installed, but it runs " + *status.program + ", which is no longer there: run install again.";
    if (status.installed < ours)
        return "Partly installed (" + std::to_string(status.installed) + " of " + std::to_string(total) +
               " entries) for " + *status.program + ": run install again.";
    if (status.installed < total)
        return "Installed for " + *status.program + " in " + std::to_string(status.installed) + " of " +
               std::to_string(total) + " places.";
    return "Installed for " + *status.program + ".";
}

}  // namespace

std::string shell_menu_report(const ShellMenuStatus& status) {
    std::string report = our_report(status);
    for (const ForeignShellMenuKey& other : status.others) report += "\n" + shell_menu_left_alone(other);
    return report;
}

}  // namespace winsvc
