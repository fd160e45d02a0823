#include "drive_icons/remove_drive_icon.h"

#include <algorithm>
#include <optional>

#include "drive_icons/apple_double.h"
#include "drive_icons/drive_icon_files.h"
#include "platform/os.h"
#include "winsvc/atomic_files.h"
#include "winsvc/links.h"
#include "winsvc/marker_files.h"
#include "winsvc/shell_services.h"
#include "winsvc/target_lock.h"
#include "winsvc/text_files.h"

namespace drive_icons {

namespace {

class RemoveRun {
public:
    RemoveRun(const winsvc::DriveInfo& info, const winsvc::StatusCallback& status_cb,
              winsvc::PipelineTrace& trace)
        : info_(info), status_cb_(status_cb), trace_(trace) {}

    // Returns the number of items cleaned up. `old_image`: the system image the shell drew the
    // drive with before the run.
    int run(std::optional<int> old_image);

    // What still names the icon because it could not be taken out ("the registry entry",
    // "autorun.inf", ...): the icon is then not removed.
    std::vector<std::string> still_naming;

private:
    void step(const std::string& msg) {
        status_cb_("[" + winsvc::one_decimal(os::now() - start_) + "s] " + msg);
    }
    // A warning line for an entry that stays.
    void stays(const std::string& what, const std::string& line) {
        still_naming.push_back(what);
        step(line);
    }
    void doing(const std::string& stage, const std::string& operation) {
        trace_.step(stage);
        trace_.operation(operation);
    }
    void remove_registry_entries();
    void remove_desktop_ini();
    void remove_marker(const std::string& path, const std::string& listed, const MarkerFormat& format);
    void clear_custom_icon_flag();
    void remove_volume_icon(const std::string& path, const std::string& listed);
    void remove_icons_folder();
    void remove_store_entry(const std::string& store, const std::string& name);

    const winsvc::DriveInfo& info_;
    const winsvc::StatusCallback& status_cb_;
    winsvc::PipelineTrace& trace_;
    // What the entries left after the registry and the marker files were dealt with still name,
    // each with what names it: read once. What is named (our .icons folder or a stored icon) stays,
    // so that nothing names a file that is gone.
    void note_what_is_still_named();
    std::optional<std::string> namer_of(const std::string& path) const;
    std::vector<std::pair<std::string, std::string>> named_;  // (namer, full path in lower case)

    const double start_ = os::now();
    int removed_ = 0;
};

// The full path, lower case, of what an icon entry names: relative entries from the root.
std::string named_path(const std::string& root, const std::string& location) {
    std::string value = winsvc::icon_file_of(location);
    for (char& c : value)
        if (c == '/') c = '\\';
    const bool absolute = value.size() >= 2 && (value[1] == ':' || value.starts_with("\\\\"));
    try {
        return winsvc::ascii_lower(os::full_path(absolute ? value : root + value));
    } catch (const os::Error&) {
        return "";
    }
}

bool lies_in(const std::string& path, const std::string& top) {
    const std::string t = winsvc::ascii_lower(top);
    return path == t || (path.starts_with(t) && path.size() > t.size() && path[t.size()] == '\\');
}

// The marker file of a user's own, read, or absent when it is ours alone or no file (the deletion
// then reports what is wrong). Throws LinkRefused, NotText and a failure to read it, which all
// leave it as it is: a file that cannot be read may be a user's.
std::optional<winsvc::MarkerText> users_marker(const std::string& path, const MarkerFormat& format) {
    winsvc::refuse_links(path);
    if (!os::is_file(path)) return std::nullopt;
    winsvc::MarkerText marker = winsvc::read_marker(path, format.plain);
    if (ours_alone(marker, format)) return std::nullopt;
    return marker;
}

void RemoveRun::note_what_is_still_named() {
    if (const auto value = winsvc::reg_get_drive_icon(info_.path))
        named_.emplace_back("the registry entry", named_path(info_.path, *value));
    const struct {
        const char* name;
        const char* section;
        std::vector<const char*> keys;
        winsvc::TextEncoding plain;
    } files[] = {{DESKTOP_INI, ".ShellClassInfo", {"IconResource", "IconFile"}, winsvc::TextEncoding::ansi},
                 {AUTORUN_INF, "autorun", {"icon"}, winsvc::TextEncoding::ansi},
                 {DOT_DIRECTORY, "Desktop Entry", {"Icon"}, winsvc::TextEncoding::utf8},
                 {XDG_VOLUME_INFO, "Volume Info", {"Icon"}, winsvc::TextEncoding::utf8}};
    for (const auto& file : files) {
        const std::string path = info_.path + file.name;
        winsvc::failure_of([&] {
            if (!os::is_file(path) || os::is_link(path)) return;
            const winsvc::MarkerText marker = winsvc::read_marker(path, file.plain);
            for (const char* key : file.keys)
                if (const auto value = winsvc::value_of(marker, file.section, key))
                    named_.emplace_back(file.name, named_path(info_.path, *value));
        });
    }
}

std::optional<std::string> RemoveRun::namer_of(const std::string& path) const {
    for (const auto& [namer, named] : named_)
        if (lies_in(named, path)) return namer;
    return std::nullopt;
}

void RemoveRun::remove_registry_entries() {
    doing("the registry entries", "removing the registry entries of drive " + info_.letter);
    step("Removing Registry entries...");
    const winsvc::DriveIconEntries before = winsvc::reg_drive_icon_entries(info_.path);
    const std::vector<std::string> refused = winsvc::reg_remove_drive_icon(info_.path);
    for (const std::string& why : refused) step("⚠️ Registry entry not removed: " + why);
    if (!refused.empty()) {
        // A standard user cannot take the machine-wide entry out, but takes out this user's own.
        const winsvc::DriveIconEntries after = winsvc::reg_drive_icon_entries(info_.path);
        if ((before.user || before.user_drives) && !after.user && !after.user_drives)
            step("✅ This user's registry entries cleared");
        return still_naming.push_back("the registry entry");
    }
    ++removed_;
    step("✅ Registry cleared");
}

void RemoveRun::remove_desktop_ini() {
    const std::string path = info_.path + DESKTOP_INI;
    if (!os::exists(path)) return;
    doing("the root desktop.ini", "removing '" + path + "'");
    if (info_.is_system) {
        step("Clearing desktop.ini [.ShellClassInfo] (system drive)...");
        const auto refused = _clear_desktop_ini_icon(path);
        if (refused) return stays(DESKTOP_INI, "⚠️ desktop.ini: " + *refused);
        return step("✅ desktop.ini icon section cleared");
    }
    std::optional<winsvc::MarkerText> users;
    if (const auto refused = winsvc::failure_of([&] { users = users_marker(path, desktop_ini_format("")); }))
        return stays(DESKTOP_INI, "⚠️ desktop.ini: " + *refused);
    if (users) {
        const auto refused = _clear_desktop_ini_icon(path);
        if (refused) return stays(DESKTOP_INI, "⚠️ desktop.ini: " + *refused);
        return step("✅ desktop.ini icon section cleared");
    }
    const auto failure = winsvc::failure_of([&] { winsvc::delete_our_file(path); });
    if (!failure) {
        ++removed_;
        step("✅ Removed desktop.ini");
    } else {
        step("⚠️ Cannot delete desktop.ini (" + *failure + ") — clearing icon section...");
        if (const auto refused = _clear_desktop_ini_icon(path))
            stays(DESKTOP_INI, "⚠️ desktop.ini: " + *refused);
    }
}

void RemoveRun::remove_marker(const std::string& path, const std::string& listed,
                              const MarkerFormat& format) {
    doing("the root marker files", "removing '" + path + "'");
    std::optional<winsvc::MarkerText> users;
    if (const auto refused = winsvc::failure_of([&] { users = users_marker(path, format); }))
        return stays(listed, "⚠️ " + listed + ": " + *refused);
    if (users) {
        // The user's own lines stay, as _clear_desktop_ini_icon keeps them.
        const auto failure = winsvc::failure_of([&] {
            winsvc::replace_file(path, winsvc::marker_bytes(winsvc::as_rewritten(without_ours(*users, format))));
        });
        if (failure) return stays(listed, "⚠️ Could not clear " + listed + ": " + *failure);
        return step("✅ Cleared the icon entry in " + listed + " (its other entries kept)");
    }
    const bool file = os::is_file(path);
    const auto failure = winsvc::failure_of([&] { winsvc::delete_our_file(path); });
    if (failure) {
        // A folder of that name is not an icon entry.
        if (file) still_naming.push_back(listed);
        step("⚠️ Could not remove " + listed + ": " + *failure);
    } else {
        ++removed_;
        step("✅ Removed " + listed);
    }
}

// Our flag in ._., before the icon it points Finder to goes: only when our record says we set it,
// every other byte of the file kept, the file deleted when that leaves nothing in it.
void RemoveRun::clear_custom_icon_flag() {
    const std::string path = apple_double_path(info_.path);
    if (!os::exists(path)) return;
    doing("the root marker files", "clearing the custom icon flag in '" + info_.path + APPLE_DOUBLE + "'");
    std::string line;
    const auto failure = winsvc::failure_of([&] {
        refuse_apple_double_links(info_.path);
        const std::string bytes = read_root_file(path, MAX_APPLE_DOUBLE);
        std::string cleared;
        try {
            if (!(finder_flags(bytes) & HAS_CUSTOM_ICON)) return;
            cleared = with_finder_flag(bytes, HAS_CUSTOM_ICON, false);
        } catch (const NotAppleDouble& e) {
            line = std::string("⏩ ._. left as it is: not an AppleDouble file (") + e.what() + ")";
            return;
        }
        const std::string record = info_.path + ICONS_FOLDER + "\\" + FINDER_FLAG_RECORD;
        winsvc::refuse_links(record);
        if (!os::is_file(record)) {
            line = "⏩ ._. left as it is: its custom icon flag was not set by Brisvale";
            return;
        }
        if (holds_nothing(cleared)) {
            winsvc::delete_our_file(path);
            ++removed_;
            line = "✅ Removed ._.";
        } else {
            winsvc::replace_file(path, cleared);
            line = "✅ Cleared the custom icon flag in ._. (its other entries kept)";
        }
    });
    if (failure) return step("⚠️ Could not clear the custom icon flag in ._.: " + *failure);
    if (!line.empty()) step(line);
}

// Only a .VolumeIcon.icns that Brisvale wrote goes; a Mac's or the user's own stays.
void RemoveRun::remove_volume_icon(const std::string& path, const std::string& listed) {
    doing("the root marker files", "removing '" + path + "'");
    if (const auto refused = winsvc::failure_of([&] { winsvc::refuse_links(path); }))
        return step("⚠️ " + listed + ": " + *refused);
    if (!is_our_volume_icon(path)) return step("⏩ " + listed + " left as it is: not written by Brisvale");
    if (const auto failure = winsvc::failure_of([&] { winsvc::delete_our_file(path); }))
        return stays(listed, "⚠️ Could not remove " + listed + ": " + *failure);
    ++removed_;
    step("✅ Removed " + listed);
}

// Our .icons folder as a whole; a file of that name, or a link, is not ours.
void RemoveRun::remove_icons_folder() {
    const std::string icons = info_.path + ICONS_FOLDER;
    if (info_.is_system || !os::exists(icons)) return;
    doing("the .icons folder", "removing '" + icons + "'");
    if (const auto refused = winsvc::failure_of([&] { winsvc::refuse_links(icons); }))
        return step("⚠️ .icons: " + *refused);
    if (!os::is_folder(icons)) return step("⏩ .icons left as it is: a file, not Brisvale's folder");
    if (const auto namer = namer_of(icons)) return step("⏩ .icons folder kept: " + *namer + " still names it");
    os::remove_tree(icons);
    if (os::exists(icons)) {
        step("⚠️ Could not fully remove .icons folder");
    } else {
        ++removed_;
        step("✅ Removed .icons folder");
    }
}

void RemoveRun::remove_store_entry(const std::string& store, const std::string& name) {
    const std::string path = winsvc::join_path(store, name);
    const bool machine = store == ICO_STORE;
    const std::string where = machine ? "ProgramData" : "This user's store";
    doing("the store entries", "removing '" + path + "'");
    if (!os::exists(path)) return;
    const bool file = os::is_file(path);
    if (const auto refused = winsvc::failure_of([&] { winsvc::refuse_links(path); }))
        return step("⚠️ " + where + (file ? " file: " : " folder: ") + *refused);
    if (const auto namer = namer_of(path))
        return step("⏩ " + where + ": " + name + " kept: " + *namer + " still names it");
    if (file) {
        const auto failure = winsvc::failure_of([&] { winsvc::delete_our_file(path); });
        if (failure) return step("⚠️ " + where + " file: " + *failure);
        ++removed_;
        step(machine ? "✅ Removed ProgramData: " + name : "✅ Removed from this user's store: " + name);
    } else if (os::is_folder(path)) {
        os::remove_tree(path);
        ++removed_;
        step(machine ? "✅ Removed ProgramData folder: " + name : "✅ Removed from this user's store: " + name);
    }
}

int RemoveRun::run(std::optional<int> old_image) {
    remove_registry_entries();
    remove_desktop_ini();

    const std::string volume_name = info_.label.empty() ? info_.letter : info_.label;
    // The root's names, to report each file under the name the drive lists it by. A root that
    // cannot be listed is no reason to pass over its files: they are looked for by name.
    const std::vector<const char*> markers = {AUTORUN_INF, VOLUME_ICON, DOT_DIRECTORY, XDG_VOLUME_INFO};
    std::vector<std::string> names;
    if (const auto failure = winsvc::failure_of([&] { names = os::list_folder(info_.path); })) {
        step("⚠️ Cannot list " + info_.path + ": " + *failure);
        for (const char* name : markers)
            if (os::exists(info_.path + name)) names.push_back(name);
    }
    for (const char* name : markers) {
        if (name == std::string(VOLUME_ICON)) clear_custom_icon_flag();
        for (const std::string& listed : names) {
            if (winsvc::ascii_lower(listed) != winsvc::ascii_lower(name)) continue;
            const std::string path = info_.path + listed;
            if (name == std::string(VOLUME_ICON)) {
                remove_volume_icon(path, listed);
                continue;
            }
            remove_marker(path, listed,
                          name == std::string(AUTORUN_INF)     ? autorun_inf_format()
                          : name == std::string(DOT_DIRECTORY) ? dot_directory_format()
                                                               : xdg_volume_info_format(volume_name));
        }
    }

    note_what_is_still_named();
    remove_icons_folder();

    for (const std::string& store : {ICO_STORE, USER_STORE}) {
        remove_store_entry(store, "drive_" + info_.letter + ".ico");
        remove_store_entry(store, "drive_" + info_.letter + "_icons");
    }

    doing("the shell refresh", "refreshing the shell");
    step("Forcing shell refresh (restoring default icon)...");
    winsvc::refresh_drive_icon(info_.path, old_image);
    winsvc::start_ie4uinit_show();
    step("✅ Shell refreshed — default drive icon restored");
    return removed_;
}

}  // namespace

std::optional<std::string> _clear_desktop_ini_icon(const std::string& desktop_ini_path) {
    try {
        winsvc::refuse_links(desktop_ini_path);
        // Read before anything changes: a file that is not text keeps its attributes too.
        const winsvc::MarkerText marker = winsvc::read_marker(desktop_ini_path);
        const winsvc::MarkerText rest = winsvc::as_rewritten(without_ours(marker, desktop_ini_format("")));
        if (winsvc::is_blank(rest)) {
            winsvc::delete_our_file(desktop_ini_path);
        } else {
            // Its attributes stay as the user had them.
            winsvc::replace_file(desktop_ini_path, winsvc::marker_bytes(rest));
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return e.what();
    }
}

void remove_drive_icon(const winsvc::DriveInfo& drive_info, const winsvc::StatusCallback& status_cb,
                       const winsvc::DoneCallback& done_cb) {
    const auto lock = winsvc::TargetLock::take(drive_info.path);
    if (!lock) return winsvc::finish(done_cb, false, winsvc::busy_message(drive_info.path));
    winsvc::PipelineTrace trace("remove_drive_icon");
    bool ok = false;
    std::string message;
    try {
        // Asked before the run's clock starts, as the apply does.
        const std::optional<int> old_image = winsvc::drive_image_index(drive_info.path);
        RemoveRun run(drive_info, status_cb, trace);
        const int removed = run.run(old_image);
        if (run.still_naming.empty()) {
            message = "✅ Icon removed from " + drive_info.path + "\n" + std::to_string(removed) +
                      " item(s) cleaned up.\n\nThe default Windows drive icon has been restored.\n" +
                      (drive_info.is_system ? "(Sign out and back in if the icon still looks wrong.)" : "");
            ok = true;
        } else {
            message = "❌ The icon was not fully removed from " + drive_info.path + "\n" + std::to_string(removed) +
                      " item(s) cleaned up.\n\nStill naming the icon: ";
            for (std::size_t i = 0; i < run.still_naming.size(); ++i)
                message += (i ? ", " : "") + run.still_naming[i];
            message += ". What they name was kept.\nClose any program that holds these files";
            message += std::find(run.still_naming.begin(), run.still_naming.end(), "the registry entry") !=
                               run.still_naming.end()
                           ? " (the machine-wide registry entry needs administrator rights) and remove again."
                           : " and remove again.";
        }
    } catch (...) {
        message = winsvc::error_message(winsvc::what_of(std::current_exception()), trace);
    }
    winsvc::finish(done_cb, ok, message);
}

}  // namespace drive_icons
