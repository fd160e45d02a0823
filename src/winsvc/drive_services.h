// The program's view of drives: the drive list, volume queries, the per-drive icon entries of
// Explorer in the registry, and safe ejection.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// GetDriveTypeW codes. windows.h defines the same names, with the same values, as macros.
#ifndef DRIVE_REMOVABLE
inline constexpr unsigned int DRIVE_UNKNOWN = 0;
inline constexpr unsigned int DRIVE_NO_ROOT_DIR = 1;
inline constexpr unsigned int DRIVE_REMOVABLE = 2;
inline constexpr unsigned int DRIVE_FIXED = 3;
inline constexpr unsigned int DRIVE_REMOTE = 4;
inline constexpr unsigned int DRIVE_CDROM = 5;
inline constexpr unsigned int DRIVE_RAMDISK = 6;
#endif

namespace winsvc {

inline const std::map<unsigned int, std::string> DRIVE_TYPE_LABEL = {
    {DRIVE_REMOVABLE, "USB/Removable"}, {DRIVE_FIXED, "Local Disk"},
    {DRIVE_REMOTE, "Network"},          {DRIVE_CDROM, "CD/DVD"},
    {DRIVE_RAMDISK, "RAM Disk"},
};

// The DRIVE_TYPE_LABEL text, "Unknown" for a code not in it.
std::string drive_type_name(unsigned int type);

struct DriveInfo {
    std::string path;    // the root, such as E:\ .
    std::string letter;  // upper case, alone
    unsigned int type = 0;
    std::string type_name;
    std::string label;
    bool is_system = false;
};

inline const std::string REG_BASE = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons";
// The per-user place Windows documents for a drive's icon, in HKEY_CURRENT_USER: {L}\DefaultIcon
// below it, as under REG_BASE. Writing it needs no administrator rights.
inline const std::string REG_USER_DRIVES = "Software\\Classes\\Applications\\Explorer.exe\\Drives";

// "{path}  {label}  ({type_name})", with " [SYSTEM]" after it for the system drive: how a drive
// is offered to the user.
std::string drive_display_string(const DriveInfo& drive);

// The drives that answer, A to Z, queried afresh on every call.
std::vector<DriveInfo> get_drives();

// The volume label ("" when the query fails) and file-system name ("Unknown" when it fails) of a
// root path such as E:\ .
std::string get_drive_label(const std::string& drive);
std::string get_drive_filesystem(const std::string& drive);

// The letter of "E:\", "E:" or "e": trailing backslashes and colons removed, first character,
// upper case.
std::string drive_letter(const std::string& drive);

// The letter, upper case, of exactly "E", "E:" or "E:\" in either case; absent for anything else
// ("CC", "C:\Windows", "Data"), where the first letter must not pick a drive. For what users type.
std::optional<std::string> exact_drive_letter(const std::string& text);

// Whom a drive's icon entries serve: every user (the machine hive was written) or this user alone.
enum class IconScope { everyone, this_user };

// Writes "{ico_path},0" as the drive's icon in the machine hive under REG_BASE, then in the
// user's under REG_BASE and REG_USER_DRIVES; with the machine entry written, a refused per-user
// entry is passed over. When the machine hive refuses access to a standard user (is_admin() false),
// it is left as it is and the two per-user entries are written alone (os::Error when one fails):
// this_user. Any other failure of the machine hive throws os::PermissionError "Registry write failed:
// {e}\nRun as Administrator!", and the user's hive is left alone.
IconScope reg_set_drive_icon(const std::string& drive, const std::string& ico_path);

// The stored value: the machine hive's, else the user's under REG_BASE, else under
// REG_USER_DRIVES; absent when none has one.
std::optional<std::string> reg_get_drive_icon(const std::string& drive);

// Deletes the drive's DefaultIcon key and then its letter key in the machine hive and in both
// per-user places; never fails. Returns why a DefaultIcon key that is there could not be deleted,
// one text per place (none when all went or were not there); a letter key that keeps other
// subkeys stays quietly, and the keys above it are never deleted.
std::vector<std::string> reg_remove_drive_icon(const std::string& drive);

// The drive's icon value in each place as it stands, to be put back when a run fails part-way.
struct DriveIconEntries {
    std::optional<std::string> machine;
    std::optional<std::string> user;         // HKEY_CURRENT_USER under REG_BASE
    std::optional<std::string> user_drives;  // HKEY_CURRENT_USER under REG_USER_DRIVES
    bool operator==(const DriveIconEntries&) const = default;
};
DriveIconEntries reg_drive_icon_entries(const std::string& drive);

// Puts back each entry that is no longer as it was: the value written again, or the keys deleted
// where there was none; an entry that is unchanged is not touched. Throws when a place refuses
// (os::Error for a write).
void reg_restore_drive_icon(const std::string& drive, const DriveIconEntries& entries);

// The index in the system image list of the drive's icon as the shell shows it now; absent when
// the shell cannot say. Taken before the icon changes, for refresh_drive_icon.
std::optional<int> drive_image_index(const std::string& drive);

// After the drive's icon changed: the notifications of drive_refresh_sequence, then SHUpdateImage
// for the image the shell drew the drive with before, so that no view keeps the old picture.
void refresh_drive_icon(const std::string& drive, std::optional<int> old_image);

// Locks, dismounts and ejects the volume; through PowerShell when it cannot be opened. Throws
// when PowerShell cannot be started or runs past 15 seconds.
std::pair<bool, std::string> safe_eject(const std::string& drive);

}  // namespace winsvc
