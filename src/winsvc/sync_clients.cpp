#include "winsvc/sync_clients.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include "platform/os.h"
#include "platform/win32/text.h"
#include "winsvc/json_text.h"
#include "winsvc/registry_values.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace winsvc {

namespace {

constexpr const char* ONEDRIVE = "OneDrive";
constexpr const char* DROPBOX = "Dropbox";
constexpr const char* GOOGLE_DRIVE = "Google Drive";
constexpr const char* NEXTCLOUD = "Nextcloud";
constexpr const char* OWNCLOUD = "ownCloud";
constexpr const char* MEGA = "MEGA";

struct About {
    const char* name;
    const char* desktop_ini;
};

// What each client is known to do. OneDrive refuses the name outright; Dropbox lists it among the
// files it ignores; the ownCloud client, and Nextcloud's built on it, skip it in every folder;
// MEGA's default exclusions name it. Google Drive documents nothing either way.
constexpr About ABOUT[] = {
    {ONEDRIVE,
     "OneDrive leaves desktop.ini files out of what it syncs, so other devices show the plain folder."},
    {DROPBOX,
     "Dropbox leaves desktop.ini files out of what it syncs, so other devices show the plain folder."},
    {GOOGLE_DRIVE,
     "Google Drive may leave desktop.ini files out of what it syncs, so other devices may show "
     "the plain folder."},
    {NEXTCLOUD,
     "Nextcloud leaves desktop.ini files out of what it syncs, so other devices show the plain "
     "folder."},
    {OWNCLOUD,
     "ownCloud leaves desktop.ini files out of what it syncs, so other devices show the plain folder."},
    {MEGA,
     "MEGA leaves desktop.ini files out of what it syncs by default, so other devices show the plain "
     "folder."},
};

std::string about_desktop_ini(const std::string& name) {
    for (const About& about : ABOUT)
        if (name == about.name) return about.desktop_ini;
    return name +
           " may leave desktop.ini files out of what it syncs, so other devices may show the plain folder.";
}

// ---- Paths ----

// Where the part after the root begins: 2 for "C:", the end of "\\server\share"; 0 when the path
// is not absolute, which no synced folder is.
std::size_t root_length(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z'))
        return path.size() == 2 || path[2] == '\\' ? 2 : 0;
    if (!path.starts_with("\\\\")) return 0;
    const std::size_t server_end = path.find('\\', 2);
    if (server_end == std::string::npos || server_end == 2 || server_end + 1 >= path.size()) return 0;
    const std::size_t share_end = path.find('\\', server_end + 1);
    return share_end == std::string::npos ? path.size() : share_end;
}

// The path with backslashes, runs of them one (but the two of a share), none at the end; absent
// when it is not an absolute path.
std::optional<std::string> plain_path(const std::string& given) {
    if (!os::is_plain_path(given) || !is_valid_utf8(given)) return std::nullopt;
    std::string path;
    for (char c : given) {
        if (c == '/') c = '\\';
        if (c == '\\' && path.size() > 1 && path.back() == '\\') continue;
        path += c;
    }
    while (path.size() > 2 && path.back() == '\\') path.pop_back();
    if (root_length(path) == 0) return std::nullopt;
    return path;
}

// As a user reads it: a drive's root keeps its backslash.
std::string shown(const std::string& path) {
    return path.size() == 2 ? path + "\\" : path;
}

// Whole names only: C:\Users\u\Dropbox holds C:\Users\u\Dropbox\x but not C:\Users\u\Dropbox2.
bool holds(const std::string& root, const std::string& folder) {
    const std::string r = ascii_lower(root);
    const std::string f = ascii_lower(folder);
    return f == r || (f.starts_with(r) && f[r.size()] == '\\');
}

void add_root(std::vector<SyncRoot>& roots, const char* name, const std::optional<std::string>& path) {
    if (!path) return;
    if (const auto plain = plain_path(*path)) roots.push_back({name, *plain});
}

// ---- Settings files ----

// The bytes of a settings file of at most 1 MiB; absent when it is missing, larger or unreadable.
std::optional<std::string> settings_file(const std::optional<std::string>& folder, const std::string& name) {
    if (!folder) return std::nullopt;
    try {
        return read_bounded_file(join_path(*folder, name));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// A value of a Qt settings file as QSettings wrote it: quoted when it holds a ',' or ';', a
// backslash or quote escaped, and a character outside ASCII as \x and its UTF-16 unit in hex
// (until Qt 6, which writes UTF-8). Absent for any other form: a list, a typed "@..." value, an
// escape no path needs.
std::optional<std::string> qt_ini_string(std::string_view raw) {
    const std::string text = trim(std::string(raw));
    std::string_view rest = text;
    if (rest.starts_with("@@")) {
        rest.remove_prefix(1);
    } else if (rest.starts_with("@")) {
        return std::nullopt;
    }
    std::string out;
    std::u16string units;
    const auto flush_units = [&] {
        out += os::win32::from_utf16(units);
        units.clear();
    };
    bool quoted = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '\\' && i + 1 < rest.size() && rest[i + 1] == 'x') {
            // Qt escapes a hex digit that follows too, so the digits run to the first that is none.
            std::size_t end = i + 2;
            while (end < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[end]))) ++end;
            if (end == i + 2 || end > i + 6) return std::nullopt;
            units +=
                static_cast<char16_t>(std::stoul(std::string(rest.substr(i + 2, end - i - 2)), nullptr, 16));
            i = end - 1;
            continue;
        }
        flush_units();
        if (c == '\\') {
            if (++i == rest.size() || (rest[i] != '\\' && rest[i] != '"')) return std::nullopt;
            out += rest[i];
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            return std::nullopt;
        } else if (!quoted && c == ';') {
            break;
        } else {
            out += c;
        }
    }
    flush_units();
    return quoted ? std::nullopt : std::optional(out);
}

// The local folders of every account's folder connections in the [Accounts] section, keys such as
// 0\Folders\1\localPath (FoldersWithPlaceholders for files on demand, Multifolders of old).
std::vector<std::string> qt_client_folders(const std::string& bytes) {
    std::vector<std::string> folders;
    bool in_accounts = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = trim(bytes.substr(start, end - start));
        start = end + 1;
        if (line.starts_with("[")) {
            in_accounts = line == "[Accounts]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!in_accounts || equals == std::string::npos) continue;
        const std::string key = trim(line.substr(0, equals));
        std::vector<std::string> parts;
        for (std::size_t from = 0;;) {
            const std::size_t slash = key.find('\\', from);
            parts.push_back(key.substr(from, slash == std::string::npos ? slash : slash - from));
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        const bool folder_key =
            parts.size() == 4 && parts[3] == "localPath" &&
            (parts[1] == "Folders" || parts[1] == "FoldersWithPlaceholders" || parts[1] == "Multifolders");
        if (!folder_key) continue;
        if (const auto value = qt_ini_string(std::string_view(line).substr(equals + 1)))
            folders.push_back(*value);
    }
    return folders;
}

// ---- The clients ----

void onedrive_roots(std::vector<SyncRoot>& roots) {
    for (const char* variable : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
        add_root(roots, ONEDRIVE, os::get_env(variable));
    // Each account's own folder (Personal, Business1, ...), and every folder OneDrive syncs
    // registered with Windows' sync engines, the SharePoint libraries among them.
    const auto hive = os::Hive::current_user;
    const std::string accounts = "Software\\Microsoft\\OneDrive\\Accounts";
    for (const std::string& account : registry_subkey_names(hive, accounts))
        add_root(roots, ONEDRIVE, read_registry_string(hive, accounts + "\\" + account, "UserFolder"));
    const std::string providers = "Software\\SyncEngines\\Providers\\OneDrive";
    for (const std::string& provider : registry_subkey_names(hive, providers))
        add_root(roots, ONEDRIVE, read_registry_string(hive, providers + "\\" + provider, "MountPoint"));
}

// Google Drive for desktop names its drive by a letter ("G") or a folder: the letter each account
// has chosen, in a JSON text of its own, and the default an administrator may set.
std::optional<std::string> google_mount_point(const std::string& value) {
    if (value.size() == 1 || (value.size() == 2 && value[1] == ':')) return value.substr(0, 1) + ":\\";
    std::string path = expand_env(value);
    if (path.starts_with("~")) path = os::get_env("USERPROFILE").value_or("~") + path.substr(1);
    return path;
}

void google_drive_roots(std::vector<SyncRoot>& roots) {
    const std::string key = "Software\\Google\\DriveFS";
    if (const auto text = read_registry_string(os::Hive::current_user, key, "PerAccountPreferences")) {
        if (const auto json = parse_json(*text)) {
            if (const JsonValue* accounts = json->member("per_account_preferences")) {
                for (const JsonValue& account : accounts->items) {
                    const JsonValue* value = account.member("value");
                    const JsonValue* mount = value ? value->member("mount_point_path") : nullptr;
                    if (const auto path = mount ? mount->string() : std::nullopt)
                        add_root(roots, GOOGLE_DRIVE, google_mount_point(*path));
                }
            }
        }
    }
    for (const os::Hive hive : {os::Hive::current_user, os::Hive::local_machine})
        if (const auto value = read_registry_string(hive, key, "DefaultMountPoint"))
            add_root(roots, GOOGLE_DRIVE, google_mount_point(*value));
}

// Dropbox documents where it writes its folders' paths: info.json in one of the two app-data
// folders, with a "personal" and a "business" account.
void dropbox_roots(std::vector<SyncRoot>& roots) {
    for (const char* base : {"APPDATA", "LOCALAPPDATA"}) {
        const auto bytes = settings_file(os::get_env(base), "Dropbox\\info.json");
        const auto json = bytes ? parse_json(*bytes) : std::nullopt;
        if (!json) continue;
        for (const char* account : {"personal", "business"}) {
            const JsonValue* entry = json->member(account);
            const JsonValue* path = entry ? entry->member("path") : nullptr;
            add_root(roots, DROPBOX, path ? path->string() : std::nullopt);
        }
    }
}

void qt_client_roots(std::vector<SyncRoot>& roots, const char* name, const std::string& file) {
    if (const auto bytes = settings_file(os::get_env("APPDATA"), file))
        for (const std::string& folder : qt_client_folders(*bytes)) add_root(roots, name, folder);
}

// MEGA's settings file is encrypted, but it keeps its local rubbish bin, .debris, in the root of
// each synced folder: the first folder on the way up that has one is that root.
std::optional<std::string> mega_root(const std::string& folder) {
    std::string path = folder;
    const std::size_t root = root_length(path);
    for (;;) {
        if (os::is_folder(join_path(shown(path), ".debris"))) return path;
        if (path.size() <= root) return std::nullopt;
        path.resize(std::max(path.rfind('\\'), root));
    }
}

}  // namespace

std::vector<SyncRoot> sync_roots() {
    std::vector<SyncRoot> roots;
    onedrive_roots(roots);
    google_drive_roots(roots);
    dropbox_roots(roots);
    qt_client_roots(roots, NEXTCLOUD, "Nextcloud\\nextcloud.cfg");
    qt_client_roots(roots, OWNCLOUD, "ownCloud\\owncloud.cfg");
    return roots;
}

std::optional<SyncClient> sync_client_of(const std::string& folder, const std::vector<SyncRoot>& roots) {
    const auto path = plain_path(folder);
    if (!path) return std::nullopt;
    std::optional<SyncRoot> best;
    for (const SyncRoot& root : roots)
        if (holds(root.path, *path) && (!best || root.path.size() > best->path.size())) best = root;
    if (const auto mega = mega_root(*path); mega && (!best || mega->size() > best->path.size()))
        best = SyncRoot{MEGA, *mega};
    if (!best) return std::nullopt;
    return SyncClient{best->name, shown(best->path), about_desktop_ini(best->name)};
}

}  // namespace winsvc
