#include "folder_icons/folder_icon_store.h"

#include <cctype>
#include <cmath>

#include "platform/os.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace folder_icons {

namespace {

const std::string ICON_KEY = "IconResource=";

bool is_ascii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string desktop_ini(const std::string& icon_path) {
    const std::string text =
        "[.ShellClassInfo]\r\n"
        "IconResource=" +
        icon_path +
        ",0\r\n"
        "IconFile=" +
        icon_path +
        "\r\n"
        "IconIndex=0\r\n"
        "[ViewState]\r\n"
        "Mode=\r\n"
        "Vid=\r\n"
        "FolderType=Generic\r\n";
    // Windows reads a desktop.ini without a byte-order mark in the ANSI code page, which would
    // garble every letter outside ASCII in the path: such a file is written in UTF-16.
    return winsvc::encode_text(
        text, is_ascii(icon_path) ? winsvc::TextEncoding::utf8 : winsvc::TextEncoding::utf16le);
}

// Whether `path` names a file inside the store: an absolute path that, with "." and ".."
// resolved, lies below FOLDER_ICON_STORE, and no part of it below the store is a link that
// could lead elsewhere. desktop.ini is outside input; a crafted one must not get any other file
// deleted.
bool inside_store(const std::string& path) {
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        (path[2] != '\\' && path[2] != '/'))
        return false;
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 3; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') {
            part += path[i];
            continue;
        }
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    std::string normal = path.substr(0, 2);
    for (const std::string& p : parts) normal += "\\" + p;
    const std::string store = FOLDER_ICON_STORE + "\\";
    if (winsvc::ascii_lower(normal).rfind(winsvc::ascii_lower(store), 0) != 0 ||
        normal.size() == store.size())
        return false;
    for (std::size_t at = normal.find('\\', store.size());; at = normal.find('\\', at + 1)) {
        if (os::is_link(normal.substr(0, at))) return false;
        if (at == std::string::npos) return true;
    }
}

// A name in the store sub-folder that nothing holds yet: a second apply within the same second
// (or one for another folder of the same name) must not overwrite, or fail on, the first one's
// hidden copy.
std::string new_store_file(const std::string& store_folder) {
    const std::string stem =
        store_folder + "\\folder_icon_" + std::to_string(static_cast<long long>(std::floor(os::now())));
    std::string path = stem + ".ico";
    for (int n = 2; os::exists(path); ++n) path = stem + "_" + std::to_string(n) + ".ico";
    return path;
}

// Marks the folder as a system folder and makes sure it took. attrib refuses to change anything on
// a hidden item unless the switches name hidden too ("Not resetting hidden file"), so a hidden
// folder is given +H with it and stays hidden.
void set_system_attribute(const std::string& folder) {
    std::vector<std::string> args = {"+S", folder};
    if (winsvc::is_hidden_windows(folder)) args.insert(args.begin(), "+H");
    const os::ToolResult result = os::run_tool(winsvc::system_tool("attrib.exe"), args);
    if (!winsvc::is_system_windows(folder)) {
        const std::string said = winsvc::trim(os::console_text(result.out + result.err));
        throw std::runtime_error("The system attribute did not take on '" + folder + "'" +
                                 (said.empty() ? "" : " (attrib: " + said + ")"));
    }
}

}  // namespace

void init_folder_icon_store() {
    FOLDER_ICON_STORE = winsvc::expand_env("%ProgramData%\\FolderIcons");
}

std::string last_component(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> find_icon_resource(const std::string& text) {
    for (std::size_t key = text.find(ICON_KEY); key != std::string::npos;
         key = text.find(ICON_KEY, key + 1)) {
        const std::size_t start = key + ICON_KEY.size();
        const std::size_t line_end = std::min(text.find('\n', start), text.size());
        if (start + 1 >= line_end) continue;
        // At least one character of path, then the first ",0" on the line.
        const std::size_t index = text.find(",0", start + 1);
        if (index == std::string::npos || index + 2 > line_end) continue;
        std::string path = winsvc::trim(text.substr(start, index - start));
        if (!path.empty()) return path;
    }
    return std::nullopt;
}

Messages set_folder_icon(const std::string& folder_path, const std::string& ico_path, bool hide_files) {
    std::vector<std::string> messages;
    try {
        std::string store_name = last_component(folder_path);
        for (char& c : store_name)
            if (c == ' ') c = '_';
        const std::string store_folder =
            store_name.empty() ? FOLDER_ICON_STORE : FOLDER_ICON_STORE + "\\" + store_name;
        os::create_folders(store_folder);

        const std::string stored = new_store_file(store_folder);
        os::copy_file(ico_path, stored);
        messages.push_back("✅ Copied icon to: " + stored);

        const std::string ini = winsvc::join_path(folder_path, "desktop.ini");
        if (os::exists(ini)) {
            winsvc::clear_attribs(ini);
            os::delete_file(ini);
        }
        os::write_file(ini, desktop_ini(stored));
        messages.push_back("✅ Created desktop.ini");

        set_system_attribute(folder_path);
        messages.push_back("✅ Set folder as system");

        winsvc::set_hidden_windows(ini);
        messages.push_back("✅ Set desktop.ini as hidden + system");

        if (hide_files) {
            winsvc::set_hidden_windows(stored);
            messages.push_back("✅ Hidden icon file");
            if (os::exists(FOLDER_ICON_STORE)) winsvc::set_hidden_windows(FOLDER_ICON_STORE);
        }
        winsvc::notify_shell(folder_path);
        return {true, messages};
    } catch (const std::exception& e) {
        messages.push_back(std::string("❌ Error: ") + e.what());
        return {false, messages};
    }
}

Messages remove_folder_icon(const std::string& folder_path) {
    std::vector<std::string> messages;
    const std::string ini = winsvc::join_path(folder_path, "desktop.ini");
    try {
        if (os::exists(ini)) {
            try {
                const auto icon = find_icon_resource(winsvc::read_text_file(ini));
                if (icon && os::exists(*icon) && inside_store(*icon)) {
                    winsvc::clear_attribs(*icon);
                    os::delete_file(*icon);
                    messages.push_back("✅ Removed icon file: " + last_component(*icon));
                }
            } catch (const std::exception&) {
                // The icon file is a courtesy; the desktop.ini is what counts.
            }
            winsvc::clear_attribs(ini);
            os::delete_file(ini);
            messages.push_back("✅ Removed desktop.ini");
        }
        winsvc::notify_shell(folder_path);
        return {true, messages};
    } catch (const std::exception& e) {
        messages.push_back(std::string("❌ Error: ") + e.what());
        return {false, messages};
    }
}

std::pair<std::optional<std::string>, std::string> get_folder_icon_status(const std::string& folder_path) {
    const std::string ini = winsvc::join_path(folder_path, "desktop.ini");
    if (!os::exists(ini)) return {std::nullopt, "No custom icon"};
    std::optional<std::string> icon;
    try {
        icon = find_icon_resource(winsvc::read_text_file(ini));
    } catch (const std::exception&) {
        return {std::nullopt, "Error reading desktop.ini"};
    }
    if (!icon) return {std::nullopt, "desktop.ini exists but no icon entry"};
    const std::string name = last_component(*icon);
    return {icon, os::exists(*icon) ? "Custom icon: " + name : "Icon file missing: " + name};
}

}  // namespace folder_icons
