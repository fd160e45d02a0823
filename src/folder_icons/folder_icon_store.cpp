#include "folder_icons/folder_icon_store.h"

#include <algorithm>
#include <cmath>

#include "platform/os.h"
#include "winsvc/atomic_files.h"
#include "winsvc/drive_services.h"
#include "winsvc/folder_paths.h"
#include "winsvc/links.h"
#include "winsvc/marker_files.h"
#include "winsvc/pipeline.h"
#include "winsvc/shell_services.h"
#include "winsvc/target_lock.h"
#include "winsvc/text_files.h"

namespace folder_icons {

namespace {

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
        text, winsvc::is_ascii(icon_path) ? winsvc::TextEncoding::ansi : winsvc::TextEncoding::utf16le);
}

// A user's desktop.ini with our icon entries set in it and every other line kept.
std::string merged_desktop_ini(const winsvc::MarkerText& existing, const std::string& icon_path) {
    return winsvc::marker_bytes(winsvc::with_settings(
        existing, SHELL_CLASS_INFO, {{"IconResource", icon_path + ",0"}, {"IconFile", icon_path}, {"IconIndex", "0"}}));
}

// `path` (a full path) lies below `folder`.
bool lies_below(const std::string& path, const std::string& folder) {
    const std::string top = winsvc::join_path(os::full_path(folder), "");
    return path.size() > top.size() && winsvc::ascii_lower(path).starts_with(winsvc::ascii_lower(top));
}

// The icon file that a folder's desktop.ini names, as the full path Windows would delete, when it
// lies inside the store with no link on the way; absent otherwise. desktop.ini is outside input:
// a crafted one must not get any other file deleted.
std::optional<std::string> stored_copy(const std::string& folder, const std::string& icon) {
    try {
        const std::string path = os::full_path(named_icon_file(folder, icon));
        if (!lies_below(path, FOLDER_ICON_STORE)) return std::nullopt;
        winsvc::refuse_links(path);
        if (!os::is_file(path)) return std::nullopt;
        return path;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The name of the copy kept inside a folder: "brisvale_icon_{unix time}[_{n}].ico".
const std::string INSIDE_PREFIX = "brisvale_icon_";

// Copies the icon into `folder` as "{prefix}{unix time}[_{n}].ico", under a name that nothing
// holds yet: a second apply within the same second never overwrites, or fails on, another's copy,
// and Explorer, which caches an icon by its file's name, shows the new one. Gives the copy's path.
std::string copy_under_new_name(const std::string& folder, const std::string& prefix,
                                const std::string& ico_path, std::uint32_t attributes) {
    const std::string stem =
        winsvc::join_path(folder, prefix + std::to_string(static_cast<long long>(std::floor(os::now()))));
    for (int n = 1;; ++n) {
        const std::string path = n == 1 ? stem + ".ico" : stem + "_" + std::to_string(n) + ".ico";
        if (winsvc::create_copy(ico_path, path, attributes)) return path;
    }
}

// Copies the icon into the store sub-folder; another process at the same moment, or a job for
// another folder of the same name, never overwrites or fails on another's copy.
std::string copy_into_store(const std::string& store_folder, const std::string& ico_path,
                            std::uint32_t attributes) {
    // Folders of one name share a store folder: their jobs take turns in it, so that none takes
    // the name another is making, or its temporary for a leftover.
    const auto turn = winsvc::TargetLock::wait(store_folder, 30);
    if (!turn)
        throw std::runtime_error("'" + store_folder + "' is kept busy by another Brisvale job; try again");
    return copy_under_new_name(store_folder, "folder_icon_", ico_path, attributes);
}

// Whether `name` is one we give the copy inside a folder: the prefix, digits, maybe "_" and more
// digits, ".ico"; in any letter case, as Windows compares names. So it is a plain name, with no
// path or ".." in it.
bool is_inside_copy_name(const std::string& name) {
    const std::string lower = winsvc::ascii_lower(name);
    if (!lower.starts_with(INSIDE_PREFIX) || !lower.ends_with(".ico")) return false;
    const std::string number = lower.substr(INSIDE_PREFIX.size(), lower.size() - INSIDE_PREFIX.size() - 4);
    const std::size_t underscore = number.find('_');
    const auto digits = [](const std::string& text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return underscore == std::string::npos
               ? digits(number)
               : digits(number.substr(0, underscore)) && digits(number.substr(underscore + 1));
}

// The copy inside `folder` that a desktop.ini names, as a full path, when it is ours: a plain name
// of ours, naming a file, no link on the way. Nothing else is ever deleted: desktop.ini is outside
// input, and a file of the user's may be named in it.
std::optional<std::string> inside_copy(const std::string& folder, const std::string& icon) {
    if (!is_inside_copy_name(icon)) return std::nullopt;
    try {
        const std::string path = winsvc::join_path(folder, icon);
        winsvc::refuse_links(path);
        if (!os::is_file(path)) return std::nullopt;
        return path;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The store is hidden with the copies in it; a store that stays visible hides nothing of the
// folder's icon, so this is only a warning.
std::optional<std::string> hide_store() {
    return winsvc::failure_of([] {
        const auto now = os::get_file_attributes(FOLDER_ICON_STORE);
        if (!now || (*now & winsvc::HIDDEN_SYSTEM) == winsvc::HIDDEN_SYSTEM) return;
        os::set_file_attributes(FOLDER_ICON_STORE, (*now & winsvc::KEPT_ATTRIBUTES) | winsvc::HIDDEN_SYSTEM);
    });
}

// The store's sub-folder for a folder's copies: one per folder name, spaces made "_".
std::string store_folder_of(const std::string& folder) {
    std::string store_name = last_component(folder);
    for (char& c : store_name)
        if (c == ' ') c = '_';
    return store_name.empty() ? FOLDER_ICON_STORE : FOLDER_ICON_STORE + "\\" + store_name;
}

// Deletes a copy that nothing names (any more); the line that says how it went.
std::string delete_copy(const std::string& copy, const std::string& done, const std::string& left) {
    const auto failure = winsvc::failure_of([&] { winsvc::delete_our_file(copy); });
    return failure ? "⚠️ " + left + ": " + *failure : "✅ " + done + ": " + last_component(copy);
}

// The copy of ours, in the store or inside the folder, that `icon` names, when the text names one.
std::optional<std::string> our_copy_named(const std::string& folder, const std::optional<std::string>& icon) {
    if (!icon) return std::nullopt;
    if (auto copy = inside_copy(folder, *icon)) return copy;
    return stored_copy(folder, *icon);
}

// Marks the folder as a system folder, its other attributes kept, and makes sure it took: Windows
// reads desktop.ini only in a system (or read-only) folder.
void set_system_attribute(const std::string& folder) {
    std::optional<std::string> refused;
    if (const auto now = os::get_file_attributes(folder)) {
        try {
            os::set_file_attributes(folder, (*now & winsvc::KEPT_ATTRIBUTES) | os::file_attribute_system);
        } catch (const os::Error& e) {
            refused = e.reason();
        }
    }
    if (!winsvc::is_system_windows(folder))
        throw std::runtime_error("The system attribute did not take on '" + folder + "'" +
                                 (refused ? " (" + *refused + ")" : ""));
}

}  // namespace

void init_folder_icon_store() {
    FOLDER_ICON_STORE = winsvc::expand_env("%ProgramData%\\FolderIcons");
}

std::string last_component(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string named_icon_file(const std::string& folder, const std::string& icon) {
    const std::string path = winsvc::expand_env(icon);
    const bool full = path.starts_with("\\") || path.starts_with("/") || (path.size() > 1 && path[1] == ':');
    return full ? path : winsvc::join_path(folder, path);
}

IconPlace icon_place(const std::string& folder, const std::string& icon) {
    try {
        const std::string path = os::full_path(named_icon_file(folder, icon));
        if (lies_below(path, folder)) return IconPlace::inside;
        if (lies_below(path, FOLDER_ICON_STORE)) return IconPlace::store;
    } catch (const std::exception&) {
        // A name that is no path lies nowhere we know.
    }
    return IconPlace::elsewhere;
}

bool inside_by_default(const std::string& folder) {
    const winsvc::FolderPath resolved = winsvc::resolve_folder(folder);
    if (resolved.kind == winsvc::FolderPath::Kind::refused) return false;
    if (resolved.path.starts_with("\\\\")) return true;
    const unsigned int type = os::get_drive_type(resolved.path.substr(0, 3));
    return type == DRIVE_REMOVABLE || type == DRIVE_REMOTE;
}

std::optional<std::string> find_icon_resource(const winsvc::MarkerText& desktop_ini) {
    const auto resource = winsvc::value_of(desktop_ini, SHELL_CLASS_INFO, "IconResource");
    const std::string path = resource ? winsvc::icon_file_of(*resource)
                                      : winsvc::icon_file_of(
                                            winsvc::value_of(desktop_ini, SHELL_CLASS_INFO, "IconFile").value_or(""));
    return path.empty() ? std::nullopt : std::optional(path);
}

Messages set_folder_icon(const std::string& folder_path, const std::string& ico_path,
                         const FolderIconOptions& options, FolderChanges* changes) {
    std::vector<std::string> messages;
    try {
        const std::string folder = winsvc::resolved_folder_path(folder_path);
        const std::string ini = winsvc::join_path(folder, "desktop.ini");
        winsvc::refuse_links(ini);

        // A desktop.ini of the user's own gets our entries beside its own; one that cannot be read
        // as text is never rewritten, and without it there is no icon. What stood there is kept
        // to be put back should the folder refuse to become a system folder.
        std::optional<winsvc::MarkerText> existing;
        std::optional<std::string> old_copy;
        winsvc::Previous previous;
        if (os::is_file(ini)) {
            try {
                existing = winsvc::read_marker(ini);
            } catch (const winsvc::NotText& e) {
                messages.push_back(std::string("⚠️ desktop.ini: ") + e.what());
                throw std::runtime_error("No icon was set on '" + folder + "'");
            }
            previous = winsvc::previous_of(ini);
            old_copy = our_copy_named(folder, find_icon_resource(*existing));
            if (winsvc::is_blank(winsvc::without_entries(*existing, OUR_FILE))) existing.reset();
        }

        // The copy is in place before the desktop.ini that names it. The one inside the folder is
        // named by its name alone, which Windows takes in the folder wherever it is moved, copied
        // or opened from; the folder's own lock, held by the job, keeps other jobs out of it.
        const std::uint32_t attributes = options.hide_files ? winsvc::HIDDEN_SYSTEM : 0;
        std::string stored, named;
        if (options.inside) {
            stored = copy_under_new_name(folder, INSIDE_PREFIX, ico_path, attributes);
            named = last_component(stored);
            messages.push_back("✅ Copied icon into the folder: " + named);
        } else {
            const std::string store_folder = store_folder_of(folder);
            winsvc::refuse_links(store_folder);
            os::create_folders(store_folder);
            if (options.hide_files)
                if (const auto failure = hide_store())
                    messages.push_back("⚠️ The icon store stays visible: " + *failure);
            stored = named = copy_into_store(store_folder, ico_path, attributes);
            messages.push_back("✅ Copied icon to: " + stored);
        }
        if (options.hide_files) messages.push_back("✅ Hidden icon file");

        const std::string bytes = existing ? merged_desktop_ini(*existing, named) : desktop_ini(named);
        try {
            winsvc::replace_file(ini, bytes, winsvc::HIDDEN_SYSTEM);
        } catch (const std::exception&) {
            // desktop.ini is as it was: nothing names the new copy.
            messages.push_back(
                delete_copy(stored, "Deleted the new icon file again", "The new icon file stays"));
            throw;
        }
        messages.push_back(!previous.bytes ? "✅ Created desktop.ini"
                           : existing      ? "✅ Updated desktop.ini (its other entries kept)"
                                           : "✅ Updated desktop.ini");
        messages.push_back("✅ Set desktop.ini as hidden + system");

        try {
            set_system_attribute(folder);
        } catch (const std::exception&) {
            // Without the system attribute Windows ignores desktop.ini: the folder goes back to what
            // it was, and the new copy goes once nothing names it.
            const auto failure = winsvc::failure_of([&] { winsvc::put_back(ini, previous); });
            if (failure) {
                messages.push_back("⚠️ desktop.ini could not be put back as it was: " + *failure);
                messages.push_back("⚠️ The new icon file stays: " + stored);
            } else {
                messages.push_back(previous.bytes ? "✅ Put desktop.ini back as it was"
                                                  : "✅ Deleted the new desktop.ini again");
                messages.push_back(
                    delete_copy(stored, "Deleted the new icon file again", "The new icon file stays"));
            }
            throw;
        }
        messages.push_back("✅ Set folder as system");

        // The old copy goes only now that nothing names it.
        if (old_copy)
            messages.push_back(
                delete_copy(*old_copy, "Removed the previous icon file", "The previous icon file stays"));

        winsvc::notify_shell(folder_path);
        if (changes) *changes = {.ini_created = !previous.bytes, .copy_hidden = options.hide_files};
        return {true, messages};
    } catch (const std::exception& e) {
        messages.push_back(std::string("❌ Error: ") + e.what());
        return {false, messages};
    }
}

Messages remove_folder_icon(const std::string& folder_path, FolderChanges* changes) {
    std::vector<std::string> messages;
    try {
        const std::string folder = winsvc::resolved_folder_path(folder_path);
        const std::string ini = winsvc::join_path(folder, "desktop.ini");
        bool removed = false;
        if (os::exists(ini)) {
            winsvc::refuse_links(ini);
            // A folder of that name is none of ours: deleting it fails, with the system's reason.
            if (!os::is_file(ini)) winsvc::delete_our_file(ini);
            // A desktop.ini that cannot be read ends the run untouched: it may be a user's own.
            winsvc::MarkerText existing;
            try {
                existing = winsvc::read_marker(ini);
            } catch (const winsvc::NotText& e) {
                messages.push_back(std::string("⚠️ desktop.ini: ") + e.what());
                throw std::runtime_error("The icon of '" + folder + "' was not removed");
            }
            const auto copy = our_copy_named(folder, find_icon_resource(existing));
            const winsvc::MarkerText rest = winsvc::without_entries(existing, ICON_ENTRIES);
            if (winsvc::is_blank(winsvc::without_entries(existing, OUR_FILE))) {
                winsvc::delete_our_file(ini);
                messages.push_back("✅ Removed desktop.ini");
                removed = true;
            } else if (rest.text != existing.text) {
                winsvc::replace_file(ini, winsvc::marker_bytes(winsvc::as_rewritten(rest)));
                messages.push_back("✅ Removed the icon entries from desktop.ini (its other entries kept)");
                removed = true;
            }
            // The copy goes only once desktop.ini no longer names it.
            const bool still_named =
                !removed || (copy && our_copy_named(folder, find_icon_resource(rest)) == copy);
            if (copy && !still_named)
                messages.push_back(delete_copy(*copy, "Removed icon file", "The icon file stays"));
        }
        winsvc::notify_shell(folder_path);
        if (changes) *changes = {.removed = removed};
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
        icon = find_icon_resource(winsvc::read_marker(ini));
    } catch (const std::exception&) {
        return {std::nullopt, "Error reading desktop.ini"};
    }
    if (!icon) return {std::nullopt, "desktop.ini exists but no icon entry"};
    const std::string file = named_icon_file(folder_path, *icon);
    const std::string name = last_component(file);
    return {file, os::exists(file) ? "Custom icon: " + name : "Icon file missing: " + name};
}

}  // namespace folder_icons
