#include "folder_icons/folder_icon_store.h"

#include <cmath>

#include "platform/os.h"
#include "winsvc/links.h"
#include "winsvc/marker_files.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace folder_icons {

namespace {

const std::string ICON_KEY = "IconResource=";
const std::string SHELL_CLASS_INFO = ".ShellClassInfo";

// The icon entries: ours to set and to take out again, whatever else the file holds.
const std::vector<winsvc::OwnEntry> ICON_ENTRIES = {
    {SHELL_CLASS_INFO, "IconResource"}, {SHELL_CLASS_INFO, "IconFile"}, {SHELL_CLASS_INFO, "IconIndex"}};

// All that a desktop.ini of ours holds: a file with nothing else in it is ours alone.
const std::vector<winsvc::OwnEntry> OUR_FILE = {
    {SHELL_CLASS_INFO, "IconResource"}, {SHELL_CLASS_INFO, "IconFile"},
    {SHELL_CLASS_INFO, "IconIndex"},    {"ViewState", "Mode", ""},
    {"ViewState", "Vid", ""},           {"ViewState", "FolderType", "Generic"}};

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
        text, winsvc::is_ascii(icon_path) ? winsvc::TextEncoding::utf8 : winsvc::TextEncoding::utf16le);
}

// A user's desktop.ini with our icon entries set in it and every other line kept.
std::string merged_desktop_ini(const winsvc::MarkerText& existing, const std::string& icon_path) {
    const std::string text = winsvc::with_settings(
        existing.text, SHELL_CLASS_INFO,
        {{"IconResource", icon_path + ",0"}, {"IconFile", icon_path}, {"IconIndex", "0"}}, "\n");
    return winsvc::marker_bytes(text, existing, winsvc::encoding_for(existing.encoding, icon_path));
}

// The icon file that a desktop.ini names, as the full path Windows would delete, when it lies
// inside the store with no link on the way; absent otherwise. desktop.ini is outside input: a
// crafted one must not get any other file deleted.
std::optional<std::string> stored_copy(const std::string& icon_path) {
    try {
        const std::string path = os::full_path(icon_path);
        const std::string store = os::full_path(FOLDER_ICON_STORE) + "\\";
        if (path.size() <= store.size() ||
            winsvc::ascii_lower(path).rfind(winsvc::ascii_lower(store), 0) != 0)
            return std::nullopt;
        winsvc::refuse_links(path);
        if (!os::is_file(path)) return std::nullopt;
        return path;
    } catch (const std::exception&) {
        return std::nullopt;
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
    // The line end and the ",0" found for one occurrence serve the next ones until they are passed,
    // so that no part of the text is searched twice.
    std::size_t line_end = 0, index = 0;
    bool searched = false;
    for (std::size_t key = text.find(ICON_KEY); key != std::string::npos;
         key = text.find(ICON_KEY, key + 1)) {
        const std::size_t start = key + ICON_KEY.size();
        if (line_end < start) line_end = std::min(text.find('\n', start), text.size());
        if (start + 1 >= line_end) continue;
        // At least one character of path, then the first ",0" on the line.
        if (!searched || index < start + 1) {
            index = text.find(",0", start + 1);
            searched = true;
        }
        if (index == std::string::npos) return std::nullopt;
        if (index + 2 > line_end) continue;
        std::string path = winsvc::trim(text.substr(start, index - start));
        if (!path.empty()) return path;
    }
    return std::nullopt;
}

std::string canonical_folder(const std::string& folder_path) {
    std::string folder = os::full_path(folder_path);
    // "D:\My Photos\" is the folder My Photos; "D:\" and "\\server\share\" keep their backslash.
    const std::size_t root = folder.starts_with("\\\\") ? folder.find('\\', folder.find('\\', 2) + 1) : 2;
    while (folder.size() > (root == std::string::npos ? folder.size() : root + 1) && folder.ends_with('\\'))
        folder.pop_back();
    return folder;
}

Messages set_folder_icon(const std::string& folder_path, const std::string& ico_path, bool hide_files) {
    std::vector<std::string> messages;
    try {
        const std::string folder = canonical_folder(folder_path);
        const std::string ini = winsvc::join_path(folder, "desktop.ini");
        winsvc::refuse_links(ini);

        // A desktop.ini of the user's own gets our entries beside its own; one that cannot be read
        // as text is never rewritten, and without it there is no icon.
        std::optional<winsvc::MarkerText> existing;
        if (os::is_file(ini)) {
            try {
                existing = winsvc::read_marker(ini);
            } catch (const winsvc::NotText& e) {
                messages.push_back(std::string("⚠️ desktop.ini: ") + e.what());
                throw std::runtime_error("No icon was set on '" + folder + "'");
            }
            if (winsvc::is_blank(winsvc::without_entries(existing->text, OUR_FILE))) existing.reset();
        }

        std::string store_name = last_component(folder);
        for (char& c : store_name)
            if (c == ' ') c = '_';
        const std::string store_folder =
            store_name.empty() ? FOLDER_ICON_STORE : FOLDER_ICON_STORE + "\\" + store_name;
        winsvc::refuse_links(store_folder);
        os::create_folders(store_folder);

        const std::string stored = new_store_file(store_folder);
        winsvc::refuse_links(stored);
        os::copy_file(ico_path, stored);
        messages.push_back("✅ Copied icon to: " + stored);

        if (existing) {
            // Written over in place: deleting first would lose the user's lines if the write failed.
            winsvc::clear_attribs(ini);
            os::write_file(ini, merged_desktop_ini(*existing, stored));
            messages.push_back("✅ Updated desktop.ini (its other entries kept)");
        } else {
            if (os::exists(ini)) {
                winsvc::clear_attribs(ini);
                os::delete_file(ini);
            }
            os::write_file(ini, desktop_ini(stored));
            messages.push_back("✅ Created desktop.ini");
        }

        set_system_attribute(folder);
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
    try {
        const std::string folder = canonical_folder(folder_path);
        const std::string ini = winsvc::join_path(folder, "desktop.ini");
        if (os::exists(ini)) {
            winsvc::refuse_links(ini);
            std::optional<winsvc::MarkerText> existing;
            if (os::is_file(ini)) {
                try {
                    existing = winsvc::read_marker(ini);
                } catch (const winsvc::NotText& e) {
                    messages.push_back(std::string("⚠️ desktop.ini: ") + e.what());
                    throw std::runtime_error("The icon of '" + folder + "' was not removed");
                } catch (const os::Error&) {
                    // Unreadable: the deletion below reports what is wrong.
                }
            }
            if (existing) {
                try {
                    const auto icon = find_icon_resource(existing->text);
                    if (const auto copy = icon ? stored_copy(*icon) : std::nullopt) {
                        winsvc::clear_attribs(*copy);
                        os::delete_file(*copy);
                        messages.push_back("✅ Removed icon file: " + last_component(*copy));
                    }
                } catch (const std::exception&) {
                    // The icon file is a courtesy; the desktop.ini is what counts.
                }
            }
            const std::string rest = existing ? winsvc::without_entries(existing->text, ICON_ENTRIES) : "";
            if (!existing || winsvc::is_blank(winsvc::without_entries(existing->text, OUR_FILE))) {
                winsvc::clear_attribs(ini);
                os::delete_file(ini);
                messages.push_back("✅ Removed desktop.ini");
            } else {
                winsvc::clear_attribs(ini);
                os::write_file(ini, winsvc::marker_bytes(winsvc::as_rewritten(rest), *existing, existing->encoding));
                winsvc::set_hidden_windows(ini);
                messages.push_back("✅ Removed the icon entries from desktop.ini (its other entries kept)");
            }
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
