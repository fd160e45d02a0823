#include <vector>

#include "folder_icons/folder_icon_pipelines.h"
#include "folder_icons/folder_icon_store.h"
#include "platform/os.h"
#include "winsvc/shell_services.h"
#include "winsvc/marker_files.h"
#include "winsvc/text_files.h"

namespace folder_icons {

namespace {

std::string label_line(const std::string& label, const std::string& value) {
    return winsvc::pad_right(label, 15) + ": " + value;
}

std::string hidden_mark(const std::string& path) {
    return winsvc::is_hidden_windows(path) ? " (HIDDEN)" : "";
}

// What attrib lists for the folder, or nothing when it cannot be run or its output is no text.
// The report keeps Windows' own listing rather than one made from the attributes: it is what the
// user gets by typing attrib, it names every letter Windows has (pinned, offline, ...), and one
// process for a report the user asked for costs nothing that matters.
std::optional<std::string> attrib_listing(const std::string& folder_path) {
    try {
        const std::string listing =
            os::console_text(os::run_tool(winsvc::system_tool("attrib.exe"), {folder_path}).out);
        if (!winsvc::is_valid_utf8(listing)) return std::nullopt;
        return winsvc::trim(listing);
    } catch (const os::Error&) {
        return std::nullopt;
    }
}

const char* place_name(IconPlace place) {
    return place == IconPlace::inside  ? "inside the folder"
           : place == IconPlace::store ? "in the machine's store"
                                       : "elsewhere";
}

// The desktop.ini block after its EXISTS line; lines already added stay when reading fails.
void describe_desktop_ini(const std::string& folder_path, const std::string& ini,
                          std::vector<std::string>& lines) {
    try {
        const winsvc::MarkerText marker = winsvc::read_marker(ini);
        const std::string text = winsvc::text_as_read(marker);
        lines.emplace_back();
        lines.push_back("--- desktop.ini content ---");
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back("  " + text.substr(start, end - start));
            start = end + 1;
        }
        const auto icon = find_icon_resource(marker);
        if (!icon) return;
        lines.emplace_back();
        lines.push_back(label_line("Icon place", place_name(icon_place(folder_path, *icon))));
        const std::string file = named_icon_file(folder_path, *icon);
        if (os::exists(file)) {
            lines.push_back(label_line("Icon file", "EXISTS" + hidden_mark(file)));
            lines.push_back(label_line("Icon path", file));
            lines.push_back(label_line("Icon size", winsvc::group_thousands(os::file_size(file)) + " bytes"));
        } else {
            lines.push_back(label_line("Icon file", "MISSING - " + file));
        }
    } catch (const std::exception& e) {
        lines.push_back(std::string("Error reading desktop.ini: ") + e.what());
    }
}

}  // namespace

std::string folder_diagnostics(const std::string& folder_path) {
    const bool exists = os::is_folder(folder_path);
    std::vector<std::string> lines = {
        "=== Folder Diagnostics: " + folder_path + " ===",
        label_line("Windows", winsvc::WIN_VER),
        label_line("Admin rights", winsvc::is_admin() ? "YES" : "NO"),
        label_line("Folder exists", exists ? "YES" : "NO"),
    };
    if (exists) {
        if (const auto listing = attrib_listing(folder_path))
            lines.push_back(label_line("Attributes", *listing));
        const std::string ini = winsvc::join_path(folder_path, "desktop.ini");
        if (!os::exists(ini)) {
            lines.push_back(label_line("desktop.ini", "missing"));
        } else {
            lines.push_back(label_line("desktop.ini", "EXISTS" + hidden_mark(ini)));
            describe_desktop_ini(folder_path, ini, lines);
        }
    }
    std::string report = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) report += "\n" + lines[i];
    return report;
}

}  // namespace folder_icons
