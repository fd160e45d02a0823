/*
 * Gathers what Windows, the registry, the drive's root and the two icon stores say about a drive's
 * icon, and turns it into one text. drive_diagnostics collects finished lines in a vector, from
 * system facts through root files and the .icons folder to the stored copies, and joins them at
 * the end. The local helpers align the labels, mark hidden files and read the Finder flag. Paths
 * and names come from drive_icon_files, so init_ico_store() must have run before a report is
 * built.
 */
#include "drive_icons/drive_diagnostics.h"

#include <algorithm>
#include <vector>

#include "drive_icons/apple_double.h"
#include "drive_icons/drive_icon_files.h"
#include "platform/os.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace drive_icons {

namespace {

// Caps only the lines printed for .icons; the count above them still covers the whole list.
constexpr std::size_t LISTED_ICONS = 8;

std::string label_line(const std::string& label, const std::string& value) {
    return winsvc::pad_right(label, 15) + ": " + value;
}

std::string hidden_mark(const std::string& path) {
    return winsvc::is_hidden_windows(path) ? " (HIDDEN)" : "";
}

// Whether the root's Finder information (a Mac's file, perhaps) has the flag that makes Finder show
// .VolumeIcon.icns.
std::string custom_icon_flag(const std::string& root) {
    // A link, a folder, an oversized file or malformed bytes all throw here. Catching them turns
    // the problem into text on this one line, so the rest of the report is still built.
    try {
        refuse_apple_double_links(root);
        const std::string bytes = read_root_file(apple_double_path(root), MAX_APPLE_DOUBLE);
        return finder_flags(bytes) & HAS_CUSTOM_ICON ? "YES" : "NO";
    } catch (const std::exception& e) {
        return std::string("unreadable (") + e.what() + ")";
    }
}

}  // namespace

std::string drive_diagnostics(const winsvc::DriveInfo& drive_info) {
    const std::string& root = drive_info.path;
    const std::string label = winsvc::get_drive_label(root);
    const std::string registry = winsvc::reg_get_drive_icon(root).value_or("");
    const winsvc::DriveIconEntries entries = winsvc::reg_drive_icon_entries(root);
    // An entry that is absent and one that is present but empty both read NONE.
    const auto entry = [](const std::optional<std::string>& value) {
        return value && !value->empty() ? *value : std::string("NONE");
    };

    std::vector<std::string> lines = {
        "=== Drive Diagnostics: " + root + " ===",
        label_line("Windows", winsvc::WIN_VER),
        label_line("Admin rights", winsvc::is_admin() ? "YES" : "NO"),
        label_line("Drive type", drive_info.type_name),
        label_line("Volume label", label.empty() ? "None" : label),
        label_line("Filesystem", winsvc::get_drive_filesystem(root)),
        label_line("Registry icon", registry.empty() ? "NONE" : registry),
        // Each place on its own: the machine's for everyone, the user's two for this user.
        label_line("  HKLM entry", entry(entries.machine)),
        label_line("  HKCU entry", entry(entries.user)),
        label_line("  HKCU Drives", entry(entries.user_drives)),
    };
    for (const char* name : {DESKTOP_INI, AUTORUN_INF, VOLUME_ICON, DOT_DIRECTORY, XDG_VOLUME_INFO}) {
        // Plain joining works because the root ends in a backslash: "E:\" gives "E:\desktop.ini".
        const std::string path = root + name;
        const bool exists = os::exists(path);
        lines.push_back(winsvc::pad_right(name, 22) + ": " +
                        (exists ? "EXISTS" + hidden_mark(path) : "missing"));
    }
    // Kept out of the loop above because this file needs its special path form and also reports
    // its flag.
    const std::string apple_double = apple_double_path(root);
    lines.push_back(winsvc::pad_right(APPLE_DOUBLE, 22) + ": " +
                    (os::exists(apple_double) ? "EXISTS" + hidden_mark(apple_double) +
                                                    ", custom icon flag: " + custom_icon_flag(root)
                                              : "missing"));

    const std::string icons = root + ICONS_FOLDER;
    lines.emplace_back();
    if (os::exists(icons)) {
        std::vector<std::string> entries;
        for (const std::string& name : os::list_folder(icons))
            if (!name.starts_with(".")) entries.push_back(winsvc::join_path(icons, name));
        // Byte order of UTF-8 is code-point order.
        std::sort(entries.begin(), entries.end());
        lines.push_back("Icons in .icons/: " + std::to_string(entries.size()) + " files");
        // With 10 icons the line above says 10 and 8 are listed; with 3, the smaller bound stops
        // the loop at 3.
        for (std::size_t i = 0; i < std::min(entries.size(), LISTED_ICONS); ++i) {
            const std::string& path = entries[i];
            // Cuts the folder and its separator off: "E:\.icons" has 9 characters, so the name in
            // "E:\.icons\drive_icon.ico" starts at 10.
            lines.push_back("  " + winsvc::pad_right(path.substr(icons.size() + 1), 24) + " (" +
                            winsvc::group_thousands(os::file_size(path)) + " bytes)" + hidden_mark(path));
        }
    } else {
        lines.push_back("Icons in .icons/: missing");
    }

    lines.emplace_back();
    lines.push_back(std::string("ProgramData ico: ") +
                    (os::exists(store_icon(drive_info.letter)) ? "EXISTS" : "missing"));
    lines.push_back(label_line("This user's ico",
                               os::exists(store_icon(drive_info.letter, USER_STORE)) ? "EXISTS" : "missing"));

    std::string report;
    // The separator goes before every line but the first, which is recognised by the report still
    // being empty. The title line is never empty, so the blank spacer lines further down keep
    // their line ends.
    for (const std::string& line : lines) report += (report.empty() ? "" : "\n") + line;
    return report;
}

}  // namespace drive_icons
