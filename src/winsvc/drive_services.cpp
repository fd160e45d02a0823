#include "winsvc/drive_services.h"

#include <cctype>

#include "platform/os.h"
#include "winsvc/registry_values.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace winsvc {

namespace {

constexpr std::uint32_t FSCTL_LOCK_VOLUME = 0x90018;
constexpr std::uint32_t FSCTL_DISMOUNT_VOLUME = 0x90020;
constexpr std::uint32_t IOCTL_STORAGE_MEDIA_REMOVAL = 0x2D4804;
constexpr std::uint32_t IOCTL_STORAGE_EJECT_MEDIA = 0x2D4808;

constexpr double POWERSHELL_TIMEOUT = 15.0;

// The three places of a drive's icon entry, in the order they are written and read.
struct Place {
    os::Hive hive;
    const std::string& base;
};
const Place MACHINE{os::Hive::local_machine, REG_BASE};
const Place USER{os::Hive::current_user, REG_BASE};
const Place USER_DRIVES{os::Hive::current_user, REG_USER_DRIVES};
const Place PLACES[] = {MACHINE, USER, USER_DRIVES};

std::string system_drive() {
    return ascii_upper(os::get_env("SystemDrive").value_or("C:"));
}

void create_and_close(os::Hive hive, const std::string& subkey, std::uint32_t access) {
    os::reg_close_key(os::reg_create_key(hive, subkey, access));
}

void write_place(const Place& place, const std::string& letter, const std::string& value) {
    create_and_close(place.hive, place.base, os::key_set_value);
    create_and_close(place.hive, place.base + "\\" + letter, os::key_write);
    const os::RegKey key =
        os::reg_create_key(place.hive, place.base + "\\" + letter + "\\DefaultIcon", os::key_set_value);
    try {
        os::reg_set_string(key, "", value);
    } catch (...) {
        os::reg_close_key(key);
        throw;
    }
    os::reg_close_key(key);
}

// The drive's icon value in one place; absent when it is missing or cannot be read there.
std::optional<std::string> read_place(const Place& place, const std::string& drive) {
    return read_registry_string(place.hive, place.base + "\\" + drive_letter(drive) + "\\DefaultIcon", "");
}

// Deletes the drive's DefaultIcon key, then its letter key, in one place. Why a DefaultIcon key
// that is there could not be deleted; a letter key that keeps other subkeys (a DefaultLabel, say)
// is not ours alone and stays, and so do the keys above it.
std::optional<std::string> delete_icon_keys(const Place& place, const std::string& drive) {
    const std::string letter_key = place.base + "\\" + drive_letter(drive);
    std::optional<std::string> refused;
    for (const std::string& subkey : {letter_key + "\\DefaultIcon", letter_key}) {
        try {
            os::reg_delete_key(place.hive, subkey);
        } catch (const os::Error& e) {
            if (subkey != letter_key && e.code() != os::error_file_not_found) refused = e.what();
        }
    }
    return refused;
}

std::pair<bool, std::string> eject_via_powershell(const std::string& letter) {
    const std::string script = "(New-Object -comObject Shell.Application).Namespace(17).ParseName('" +
                               letter + ":').InvokeVerb('Eject')";
    const os::ToolResult result = os::run_tool(system_tool("WindowsPowerShell\\v1.0\\powershell.exe"),
                                               {"-NoProfile", "-Command", script}, POWERSHELL_TIMEOUT);
    if (result.exit_code == 0) return {true, "Ejected via PowerShell"};
    // PowerShell writes its errors in the console's code page, like every console tool.
    return {false, os::console_text(result.err)};
}

}  // namespace

std::string drive_type_name(unsigned int type) {
    const auto found = DRIVE_TYPE_LABEL.find(type);
    return found == DRIVE_TYPE_LABEL.end() ? "Unknown" : found->second;
}

std::string drive_display_string(const DriveInfo& drive) {
    return drive.path + "  " + drive.label + "  (" + drive.type_name + ")" +
           (drive.is_system ? " [SYSTEM]" : "");
}

std::vector<DriveInfo> get_drives() {
    std::vector<DriveInfo> drives;
    const std::uint32_t mask = os::get_logical_drives();
    const std::string system = system_drive();
    for (int bit = 0; bit < 26; ++bit) {
        if (!(mask & (1u << bit))) continue;
        const std::string letter(1, static_cast<char>('A' + bit));
        const std::string root = letter + ":\\";
        const unsigned int type = os::get_drive_type(root);
        // Card readers and optical drives without media, and unreachable shares, do not answer.
        if (!os::get_disk_free_space_probe(root)) continue;
        drives.push_back(
            {root, letter, type, drive_type_name(type), get_drive_label(root), letter + ":" == system});
    }
    return drives;
}

std::string get_drive_label(const std::string& drive) {
    return os::get_volume_label(drive).value_or("");
}

std::string get_drive_filesystem(const std::string& drive) {
    return os::get_volume_file_system(drive).value_or("Unknown");
}

std::optional<std::string> exact_drive_letter(const std::string& text) {
    const bool letter =
        !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    const bool shaped = text.size() == 1 || (text.size() == 2 && text[1] == ':') ||
                        (text.size() == 3 && text[1] == ':' && text[2] == '\\');
    if (!letter || !shaped) return std::nullopt;
    return ascii_upper(text.substr(0, 1));
}

std::string drive_letter(const std::string& drive) {
    std::size_t end = drive.size();
    while (end > 0 && drive[end - 1] == '\\') --end;
    while (end > 0 && drive[end - 1] == ':') --end;
    return end == 0 ? "" : ascii_upper(drive.substr(0, 1));
}

IconScope reg_set_drive_icon(const std::string& drive, const std::string& ico_path) {
    const std::string letter = drive_letter(drive);
    const bool suffixed = ico_path.size() >= 2 && ico_path.compare(ico_path.size() - 2, 2, ",0") == 0;
    const std::string value = suffixed ? ico_path : ico_path + ",0";
    try {
        write_place(MACHINE, letter, value);
    } catch (const os::Error& e) {
        // Only a standard user is helped by the per-user entries; an administrator who is refused
        // is told so, as before.
        if (e.code() != os::error_access_denied || is_admin())
            throw os::PermissionError(
                "Registry write failed: " + std::string(e.what()) + "\nRun as Administrator!", e.code());
        // A standard user: the per-user entries are all there is, so they must be written.
        write_place(USER, letter, value);
        write_place(USER_DRIVES, letter, value);
        return IconScope::this_user;
    }
    for (const Place& place : {USER, USER_DRIVES}) {
        try {
            write_place(place, letter, value);
        } catch (const os::Error&) {
            // The machine-wide entry is the one that counts.
        }
    }
    return IconScope::everyone;
}

std::optional<std::string> reg_get_drive_icon(const std::string& drive) {
    for (const Place& place : PLACES)
        if (auto value = read_place(place, drive)) return value;
    return std::nullopt;
}

DriveIconEntries reg_drive_icon_entries(const std::string& drive) {
    return {read_place(MACHINE, drive), read_place(USER, drive), read_place(USER_DRIVES, drive)};
}

void reg_restore_drive_icon(const std::string& drive, const DriveIconEntries& entries) {
    const DriveIconEntries now = reg_drive_icon_entries(drive);
    const struct {
        const Place& place;
        const std::optional<std::string>& was;
        const std::optional<std::string>& is;
    } places[] = {{MACHINE, entries.machine, now.machine},
                  {USER, entries.user, now.user},
                  {USER_DRIVES, entries.user_drives, now.user_drives}};
    for (const auto& p : places) {
        // What the run did not change stays untouched: a standard user cannot write the machine hive.
        if (p.was == p.is) continue;
        if (p.was)
            write_place(p.place, drive_letter(drive), *p.was);
        else if (const auto refused = delete_icon_keys(p.place, drive))
            throw std::runtime_error(*refused);
    }
}

std::vector<std::string> reg_remove_drive_icon(const std::string& drive) {
    std::vector<std::string> refused;
    for (const Place& place : PLACES)
        if (auto why = delete_icon_keys(place, drive)) refused.push_back(std::move(*why));
    return refused;
}

std::optional<int> drive_image_index(const std::string& drive) {
    return os::sh_get_file_info_image_index(drive_letter(drive) + ":\\");
}

void refresh_drive_icon(const std::string& drive, std::optional<int> old_image) {
    drive_refresh_sequence(drive);
    // "*" with GIL_NOTFILENAME names the image by its index alone: the old icon may have come from
    // a file of ours that is gone, or from the system's own.
    if (old_image) os::sh_update_image("*", *old_image, os::gil_notfilename, *old_image);
}

std::pair<bool, std::string> safe_eject(const std::string& drive) {
    const std::string letter = drive_letter(drive);
    const os::Handle volume =
        os::create_file("\\\\.\\" + letter + ":", os::generic_read_write, os::file_share_read_write,
                        os::open_existing, os::file_flag_no_buffering);
    if (volume == os::invalid_handle) return eject_via_powershell(letter);

    // Only the eject decides; a refused lock or dismount shows in its outcome.
    os::device_io_control(volume, FSCTL_LOCK_VOLUME);
    os::device_io_control(volume, FSCTL_DISMOUNT_VOLUME);
    os::device_io_control(volume, IOCTL_STORAGE_MEDIA_REMOVAL);
    std::pair<bool, std::string> result{true, "Ejected!"};
    if (!os::device_io_control(volume, IOCTL_STORAGE_EJECT_MEDIA))
        result = {false, "Eject failed (code " + std::to_string(os::get_last_error()) + ")"};
    os::close_handle(volume);
    return result;
}

}  // namespace winsvc
