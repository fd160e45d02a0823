#include "winsvc/shell_menu.h"

#include <algorithm>

#include "platform/os.h"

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
    try {
        const os::RegKey k = os::reg_open_key(HIVE, classes_key(key), os::key_read);
        std::optional<std::string> value;
        try {
            value = os::reg_query_string(k, name);
        } catch (const os::Error&) {
        }
        os::reg_close_key(k);
        return value;
    } catch (const os::Error&) {
        return std::nullopt;
    }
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

void install_shell_menu(const std::string& program) {
    for (const ShellMenuPlace& place : SHELL_MENU_PLACES) {
        // What an earlier installation made stays recorded: it is still ours to remove.
        std::vector<std::string> created = split(read_value(place.key, CREATED_KEYS).value_or(""));
        for (const std::string& parent : parents_of(place.key))
            if (!key_exists(parent)) created.push_back(parent);
        std::string record;
        for (const std::string& key : created) record += (record.empty() ? "" : ";") + key;
        write_values(place.key, {{"", SHELL_MENU_TEXT}, {"Icon", program + ",0"}, {CREATED_KEYS, record}});
        write_values(place.key + "\\command", {{"", shell_menu_command(program, place.option)}});
    }
}

void uninstall_shell_menu() {
    std::vector<std::string> created;
    for (const ShellMenuPlace& place : SHELL_MENU_PLACES) {
        if (!key_exists(place.key)) continue;
        const std::vector<std::string> made = split(read_value(place.key, CREATED_KEYS).value_or(""));
        delete_key(place.key + "\\command");
        if (delete_key(place.key)) created.insert(created.end(), made.begin(), made.end());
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
}

ShellMenuStatus shell_menu_status() {
    ShellMenuStatus status;
    for (const ShellMenuPlace& place : SHELL_MENU_PLACES) {
        const auto command = read_value(place.key + "\\command", "");
        if (!command || command->empty()) continue;
        ++status.installed;
        if (!status.program) status.program = program_of(*command);
    }
    status.program_exists = status.program && os::is_file(*status.program);
    return status;
}

std::string shell_menu_report(const ShellMenuStatus& status) {
    const std::string total = std::to_string(SHELL_MENU_PLACES.size());
    if (status.installed == 0) return "Not installed.";
    if (!status.program) return "Installed, but its command names no program: run install again.";
    if (!status.program_exists)
        return "Installed, but it runs " + *status.program + ", which is no longer there: run install again.";
    if (status.installed < static_cast<int>(SHELL_MENU_PLACES.size()))
        return "Partly installed (" + std::to_string(status.installed) + " of " + total + " entries) for " +
               *status.program + ": run install again.";
    return "Installed for " + *status.program + ".";
}

}  // namespace winsvc
