/*
 * Defines where a drive icon's files live, what bytes they hold and how our share of them is told
 * from a user's. The text builders give whole files, while the MarkerFormat builders describe the
 * same entries as settings to put in and as entries to take out. Removal passes those formats to
 * without_ours and ours_alone to choose between rewriting a marker and deleting it. A key changed
 * in a text builder must therefore change in its format too.
 */
#include "drive_icons/drive_icon_files.h"

#include "icon_images/icns.h"
#include "platform/os.h"
#include "winsvc/links.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace drive_icons {

// Until this runs both stores are empty strings, and store_icon would give a path such as
// "\drive_E.ico".
void init_ico_store() {
    ICO_STORE = winsvc::expand_env("%ProgramData%\\DriveIcons");
    USER_STORE = winsvc::expand_env("%LOCALAPPDATA%\\Brisvale\\DriveIcons");
}

// Removal looks only for the record file's existence and does not compare this text, so rewording
// it does not orphan records already on drives.
std::string finder_flag_record() {
    return "Brisvale set the custom icon flag in ._. of this drive; removing the icon clears it.\r\n";
}

std::string apple_double_path(const std::string& root) {
    return "\\\\?\\" + root + APPLE_DOUBLE;
}

void refuse_apple_double_links(const std::string& root) {
    winsvc::refuse_links(root);
    if (os::is_link(apple_double_path(root)))
        throw winsvc::LinkRefused("'" + root + APPLE_DOUBLE +
                                  "' is a link or junction; nothing is written or deleted through it");
}

// Compared in lower case, so "NTFS" and "ntfs" match alike. Any other name, an empty one included,
// gives no objection.
std::optional<std::string> mac_cannot_write(const std::string& file_system) {
    const std::string name = winsvc::ascii_lower(file_system);
    if (name == "ntfs") return "NTFS: a Mac mounts it read-only";
    if (name == "refs") return "ReFS: a Mac cannot mount it";
    return std::nullopt;
}

std::string read_root_file(const std::string& path, std::uint64_t limit) {
    if (!os::is_file(path)) throw std::runtime_error("'" + path + "' is a folder, not a file; left as it is");
    // The size is checked before reading, so an oversized file is never loaded; one of exactly
    // `limit` bytes is accepted.
    if (const std::uint64_t size = os::file_size(path); size > limit)
        throw std::runtime_error("'" + path + "' is " + std::to_string(size) +
                                 " bytes, more than it would hold; left as it is");
    return os::read_file(path);
}

bool is_our_volume_icon(const std::string& path) {
    try {
        return icon_images::is_encoded_icns(read_root_file(path, icon_images::MAX_ICNS_FILE));
    } catch (const std::exception&) {
        // A failed read counts as not ours, which makes removal leave the file in place.
        return false;
    }
}

// Removal spells out the same "drive_E.ico" and "drive_E_icons" names itself, so the pattern has
// to change in both places.
std::string store_icon(const std::string& letter, const std::string& store) {
    return store + "\\drive_" + letter + ".ico";
}

std::string store_icons_folder(const std::string& letter, const std::string& store) {
    return store + "\\drive_" + letter + "_icons";
}

std::string desktop_ini_drive_root() {
    return "[.ShellClassInfo]\r\n"
           "IconResource=.icons\\drive_icon.ico,0\r\n"
           "IconFile=.icons\\drive_icon.ico\r\n"
           "IconIndex=0\r\n";
}

std::string desktop_ini_program_data(const std::string& reg_ico) {
    const std::string text =
        "[.ShellClassInfo]\r\n"
        "IconResource=" +
        reg_ico +
        ",0\r\n"
        "IconFile=" +
        reg_ico +
        "\r\n"
        "IconIndex=0\r\n";
    // A plain path under C:\ProgramData stays ANSI, where ASCII bytes mean the same in every
    // Windows code page. A path through a profile folder named "José" goes out as UTF-16.
    return winsvc::encode_text(
        text, winsvc::is_ascii(reg_ico) ? winsvc::TextEncoding::ansi : winsvc::TextEncoding::utf16le);
}

std::string autorun_inf() {
    return "[autorun]\r\n"
           "icon=.icons\\drive_icon.ico\r\n";
}

std::string dot_directory() {
    return "[Desktop Entry]\n"
           "Icon=.icons/drive_icon.png\n";
}

std::string xdg_volume_info(const std::string& name) {
    return "[Volume Info]\n"
           "Name=" +
           name +
           "\n"
           "Icon=.icons/drive_icon.png\n";
}

// Only the settings use `icon`; our own entries are given by section and key without a value. That
// is why removal can pass an empty path and still find them.
MarkerFormat desktop_ini_format(const std::string& icon) {
    const std::string section = ".ShellClassInfo";
    return {section,
            {{"IconResource", icon + ",0"}, {"IconFile", icon}, {"IconIndex", "0"}},
            {{section, "IconResource"}, {section, "IconFile"}, {section, "IconIndex"}}};
}

MarkerFormat autorun_inf_format() {
    return {"autorun", {{"icon", ".icons\\drive_icon.ico"}}, {{"autorun", "icon"}}};
}

MarkerFormat dot_directory_format() {
    return {"Desktop Entry",
            {{"Icon", ".icons/drive_icon.png"}},
            {{"Desktop Entry", "Icon"}},
            winsvc::TextEncoding::utf8};
}

// Unlike Icon, our Name entry carries its value: with "Music" as the volume name, a line
// Name=Photos is the user's and stays. Removal must pass the name that was written, or the old
// Name line keeps the file from being ours alone.
MarkerFormat xdg_volume_info_format(const std::string& name) {
    return {"Volume Info",
            {{"Name", name, true}, {"Icon", ".icons/drive_icon.png"}},
            {{"Volume Info", "Icon"}, {"Volume Info", "Name", name}},
            winsvc::TextEncoding::utf8};
}

winsvc::MarkerText without_ours(const winsvc::MarkerText& marker, const MarkerFormat& format) {
    return winsvc::without_entries(marker, format.own);
}

// True also for a marker that was blank to begin with, so removal deletes such a file instead of
// rewriting it.
bool ours_alone(const winsvc::MarkerText& marker, const MarkerFormat& format) {
    return winsvc::is_blank(without_ours(marker, format));
}

}  // namespace drive_icons
