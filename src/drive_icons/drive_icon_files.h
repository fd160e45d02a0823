// What a drive icon consists of on disk: the machine-wide store and the names and bytes of the
// files in a drive's root. The apply pipeline writes them; removal and diagnostics read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winsvc/marker_files.h"

namespace drive_icons {

// "%ProgramData%\DriveIcons", the machine-wide store, and "%LOCALAPPDATA%\Brisvale\DriveIcons",
// this user's, where the copy goes when the machine-wide store cannot be written. Expanded once at
// start-up by init_ico_store().
inline std::string ICO_STORE;
inline std::string USER_STORE;
void init_ico_store();

inline constexpr const char* ICONS_FOLDER = ".icons";
inline constexpr const char* ICON_NAME = "drive_icon.ico";
inline constexpr const char* PNG_NAME = "drive_icon.png";
inline constexpr const char* PNG_512_NAME = "drive_icon_512.png";
inline constexpr const char* DESKTOP_INI = "desktop.ini";
inline constexpr const char* AUTORUN_INF = "autorun.inf";
inline constexpr const char* VOLUME_ICON = ".VolumeIcon.icns";
inline constexpr const char* DOT_DIRECTORY = ".directory";
inline constexpr const char* XDG_VOLUME_INFO = ".xdg-volume-info";
// The root's Finder information on a FAT or exFAT volume, where a Mac looks for the flag that makes
// Finder show .VolumeIcon.icns (apple_double.h).
inline constexpr const char* APPLE_DOUBLE = "._.";
// Its path in a root: "\\?\E:\._.", since Windows drops a trailing dot from the last name of a plain
// path ("E:\._." would be "E:\._"); the \\?\ form reaches the name as spelt. LinkRefused when the
// root or the file is a link (refuse_links reads a path as Windows normalises it).
std::string apple_double_path(const std::string& root);
void refuse_apple_double_links(const std::string& root);
// In the drive's icons folder: the record that Brisvale set that flag, so that removal clears it
// only then. A flag that a Mac set before us has no record and stays. A dot name, as it is no icon.
inline constexpr const char* FINDER_FLAG_RECORD = ".finder_flag";
std::string finder_flag_record();

// Why a Mac would not use .VolumeIcon.icns and ._. on a volume of this file system (it mounts NTFS
// read-only, ReFS not at all), or nothing.
std::optional<std::string> mac_cannot_write(const std::string& file_system);

// The bytes of a root file that may be a user's, read only when it is a file of at most `limit`
// bytes; std::runtime_error naming it otherwise. Links are the caller's to refuse.
std::string read_root_file(const std::string& path, std::uint64_t limit);

// Whether the file at `path` is a .VolumeIcon.icns that Brisvale wrote. Known by its bytes alone
// (icon_images::is_encoded_icns), not by a record beside it: a record and the file cannot change in
// one step, and a run that ended between the two would take our file for a user's. An icns of a
// Mac's or another tool's has other entries or another order. Never fails: what cannot be read is
// not ours.
bool is_our_volume_icon(const std::string& path);

// {store}\drive_{letter}.ico and {store}\drive_{letter}_icons, in ICO_STORE unless told.
std::string store_icon(const std::string& letter, const std::string& store = ICO_STORE);
std::string store_icons_folder(const std::string& letter, const std::string& store = ICO_STORE);

// The root desktop.ini: relative to the root in drive-root mode, naming the stored icon by its
// full path on the system drive. CR LF line ends. The bytes of the file: UTF-8, or UTF-16 with a
// byte-order mark for a path outside ASCII, which Windows would otherwise read in the ANSI code page.
std::string desktop_ini_drive_root();
std::string desktop_ini_program_data(const std::string& reg_ico);

// autorun.inf (CR LF), .directory and .xdg-volume-info (LF), drive-root mode only.
std::string autorun_inf();
std::string dot_directory();
std::string xdg_volume_info(const std::string& name);

// What is ours in a root marker file that may also hold a user's own lines: the section we write,
// the keys we set there (`icon` is the icon path that desktop.ini names) and the entries that are
// ours, and who reads the file when it has no byte-order mark (Windows, or the Linux file
// managers in UTF-8). A file holding nothing but our entries is ours alone.
struct MarkerFormat {
    std::string section;
    std::vector<winsvc::Setting> settings;
    std::vector<winsvc::OwnEntry> own;
    winsvc::TextEncoding plain = winsvc::TextEncoding::ansi;
};
MarkerFormat desktop_ini_format(const std::string& icon);
MarkerFormat autorun_inf_format();
MarkerFormat dot_directory_format();
// `name`: the volume name we write; a Name of the user's own is kept.
MarkerFormat xdg_volume_info_format(const std::string& name);

// The marker's text without our entries, and whether that leaves nothing.
winsvc::MarkerText without_ours(const winsvc::MarkerText& marker, const MarkerFormat& format);
bool ours_alone(const winsvc::MarkerText& marker, const MarkerFormat& format);

}  // namespace drive_icons
