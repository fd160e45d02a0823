#include "winsvc/drive_services.h"

#include <cctype>

#include "platform/os.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace winsvc {

namespace {

constexpr std::uint32_t FSCTL_LOCK_VOLUME = 0x90018;
constexpr std::uint32_t FSCTL_DISMOUNT_VOLUME = 0x90020;
constexpr std::uint32_t IOCTL_STORAGE_MEDIA_REMOVAL = 0x2D4804;
constexpr std::uint32_t IOCTL_STORAGE_EJECT_MEDIA = 0x2D4808;

constexpr double POWERSHELL_TIMEOUT = 15.0;

constexpr os::Hive HIVES[] = {os::Hive::local_machine, os::Hive::current_user};

std::string system_drive() {
    return ascii_upper(os::get_env("SystemDrive").value_or("C:"));
}

void create_and_close(os::Hive hive, const std::string& subkey, std::uint32_t access) {
    os::reg_close_key(os::reg_create_key(hive, subkey, access));
}

void write_hive(os::Hive hive, const std::string& letter, const std::string& value) {
    create_and_close(hive, REG_BASE, os::key_set_value);
    create_and_close(hive, REG_BASE + "\\" + letter, os::key_write);
    const os::RegKey key =
        os::reg_create_key(hive, REG_BASE + "\\" + letter + "\\DefaultIcon", os::key_set_value);
    try {
        os::reg_set_string(key, "", value);
    } catch (...) {
        os::reg_close_key(key);
        throw;
    }
    os::reg_close_key(key);
}

// The drive's icon value in one hive; absent when it is missing or cannot be read there.
std::optional<std::string> read_hive(os::Hive hive, const std::string& drive) {
    const std::string subkey = REG_BASE + "\\" + drive_letter(drive) + "\\DefaultIcon";
    try {
        const os::RegKey key = os::reg_open_key(hive, subkey, os::key_read);
        std::optional<std::string> value;
        try {
            value = os::reg_query_string(key, "");
        } catch (const os::Error&) {
        }
        os::reg_close_key(key);
        return value;
    } catch (const os::Error&) {
        return std::nullopt;
    }
}

// Deletes the drive's DefaultIcon key, then its letter key, in one hive. Why a DefaultIcon key
// that is there could not be deleted; a letter key that keeps other subkeys is not ours and stays.
std::optional<std::string> delete_icon_keys(os::Hive hive, const std::string& drive) {
    const std::string letter_key = REG_BASE + "\\" + drive_letter(drive);
    std::optional<std::string> refused;
    for (const std::string& subkey : {letter_key + "\\DefaultIcon", letter_key}) {
        try {
            os::reg_delete_key(hive, subkey);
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

void reg_set_drive_icon(const std::string& drive, const std::string& ico_path) {
    const std::string letter = drive_letter(drive);
    const bool suffixed = ico_path.size() >= 2 && ico_path.compare(ico_path.size() - 2, 2, ",0") == 0;
    const std::string value = suffixed ? ico_path : ico_path + ",0";
    try {
        write_hive(os::Hive::local_machine, letter, value);
    } catch (const os::Error& e) {
        throw os::PermissionError(
            "Registry write failed: " + std::string(e.what()) + "\nRun as Administrator!", e.code());
    }
    try {
        write_hive(os::Hive::current_user, letter, value);
    } catch (const os::Error&) {
        // The machine-wide entry is the one that counts.
    }
}

std::optional<std::string> reg_get_drive_icon(const std::string& drive) {
    for (os::Hive hive : HIVES)
        if (auto value = read_hive(hive, drive)) return value;
    return std::nullopt;
}

DriveIconEntries reg_drive_icon_entries(const std::string& drive) {
    return {read_hive(os::Hive::local_machine, drive), read_hive(os::Hive::current_user, drive)};
}

void reg_restore_drive_icon(const std::string& drive, const DriveIconEntries& entries) {
    for (os::Hive hive : HIVES) {
        const auto& value = hive == os::Hive::local_machine ? entries.machine : entries.user;
        if (value)
            write_hive(hive, drive_letter(drive), *value);
        else if (const auto refused = delete_icon_keys(hive, drive))
            throw std::runtime_error(*refused);
    }
}

std::vector<std::string> reg_remove_drive_icon(const std::string& drive) {
    std::vector<std::string> refused;
    for (os::Hive hive : HIVES)
        if (auto why = delete_icon_keys(hive, drive)) refused.push_back(std::move(*why));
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
