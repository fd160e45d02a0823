#include "drive_icons/apply_drive_icon.h"

#include <cstdio>
#include <optional>

#include "drive_icons/apple_double.h"
#include "drive_icons/drive_icon_files.h"
#include "icon_images/icns.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "icon_images/resample.h"
#include "platform/os.h"
#include "winsvc/atomic_files.h"
#include "winsvc/links.h"
#include "winsvc/marker_files.h"
#include "winsvc/shell_services.h"
#include "winsvc/target_lock.h"
#include "winsvc/text_files.h"

namespace drive_icons {

namespace {

using winsvc::join_path;

constexpr int TOTAL = 16;

// What a run without the machine hive (a standard user) says of the registry entries it wrote.
const std::string FOR_THIS_USER = "for this user; Restart as Admin to set it for everyone";

// A refusal that this user's own store gets round: access denied to a standard user. An
// administrator who is refused is told so.
bool standard_user(const os::PermissionError& e) {
    return e.code() == os::error_access_denied && !winsvc::is_admin();
}

std::string clock_text() {
    const os::ClockTime t = os::local_clock();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

// What a run wrote, for a success text that names nothing else.
struct Written {
    bool desktop_ini = false;
    bool autorun_inf = false;
    bool dot_directory = false;
    bool xdg_volume_info = false;
    bool pngs = false;
    bool volume_icon = false;  // .VolumeIcon.icns, and ._. flagging it
    bool hidden = false;
};

class ApplyRun {
public:
    ApplyRun(const winsvc::DriveInfo& info, const std::string& ico_src,
             const winsvc::StatusCallback& status_cb, winsvc::PipelineTrace& trace)
        : info_(info), ico_src_(ico_src), status_cb_(status_cb), trace_(trace) {
        set_icons_dir();
    }

    // Steps 1 to 16; returns the total time of the run. `old_image`: the system image the shell drew
    // the drive with before the run.
    double run(std::optional<int> old_image);

    // After a failure: puts back the registry entry and every file the run replaced, newest first,
    // so that the drive is as it was; the text says what was put back and what could not be ("" when
    // the run had replaced nothing).
    std::string undo();
    // The icon is in place: a later failure (of the eject) does not take it back.
    void keep() {
        changes_.clear();
        registry_before_.reset();
        icons_dir_before_.reset();
    }

    Written written;
    winsvc::IconScope scope = winsvc::IconScope::everyone;  // whom the registry entries serve

private:
    void step(int n, const std::string& msg) {
        status_cb_("[" + winsvc::one_decimal(os::now() - start_) + "s] [" + std::to_string(n) + "/" +
                   std::to_string(TOTAL) + "] " + msg);
    }
    // A step's first line, which also names the step in a failure's description.
    void begin(int n, const std::string& msg) {
        trace_.step("step " + std::to_string(n) + " of " + std::to_string(TOTAL) + " (" + msg + ")");
        step(n, msg);
    }
    void doing(const std::string& operation) { trace_.operation(operation); }

    // Replaces the file at `path` by `write`, having noted what it was, so that undo can put it back.
    template <class Write>
    void changing(const std::string& path, Write write) {
        winsvc::Previous previous = winsvc::previous_of(path);
        write();
        changes_.push_back({path, std::move(previous)});
    }

    int remove_old_icons();
    bool write_marker(int n, const std::string& name, const std::string& bytes, const MarkerFormat& format,
                      const std::string& warning);
    void make_icons_folder();
    bool write_volume_icon(const icon_images::Image& image);
    bool flag_custom_icon();

    const winsvc::DriveInfo& info_;
    const std::string& ico_src_;
    const winsvc::StatusCallback& status_cb_;
    winsvc::PipelineTrace& trace_;

    struct Change {
        std::string path;
        winsvc::Previous previous;
    };
    std::vector<Change> changes_;
    std::optional<winsvc::DriveIconEntries> registry_before_;
    std::optional<std::uint32_t> icons_dir_before_;  // the attributes of an icons folder that was there

    // The stored copy goes to this user's store when the machine-wide one refuses: before the run
    // (then the system drive's icons folder goes there too) or at the copy.
    void use_user_store(bool icons_folder_too) {
        doing("creating '" + USER_STORE + "'");
        winsvc::refuse_links(USER_STORE);
        os::create_folders(USER_STORE);
        store_ = USER_STORE;
        ico_dest_ = store_icon(info_.letter, store_);
        if (icons_folder_too) set_icons_dir();
    }
    void set_icons_dir() {
        icons_dir_ = system_ ? store_icons_folder(info_.letter, store_) : drive_ + ICONS_FOLDER;
        ico_root_ = join_path(icons_dir_, ICON_NAME);
    }
    std::string reg_ico() const { return system_ ? ico_dest_ : ico_root_; }

    const double start_ = os::now();
    const std::string drive_ = info_.path;
    const bool system_ = info_.is_system;
    std::string store_ = ICO_STORE;
    std::string ico_dest_ = store_icon(info_.letter);
    std::string icons_dir_, ico_root_;
    const std::string volume_name_ = info_.label.empty() ? info_.letter : info_.label;
};

// Root icon files that an earlier version left beside the marker files: nothing of ours names
// them, so they go at once; one that is not the stored copy's twin is the user's.
int ApplyRun::remove_old_icons() {
    const auto left_alone = [&](const std::string& path) {
        step(3, "⏩ " + path.substr(drive_.size()) + " left as it is: not written by Brisvale");
    };
    std::optional<std::string> stored;
    if (os::is_file(ico_dest_) && !os::is_link(ico_dest_)) {
        if (winsvc::failure_of([&] { stored = os::read_file(ico_dest_); })) stored.reset();
    }
    if (system_) return 0;
    int removed = 0;
    for (const std::string& entry : winsvc::list_matching(drive_, "drive_icon*.ico")) {
        if (!os::is_file(entry) || os::is_link(entry)) continue;
        std::optional<std::string> bytes;
        winsvc::failure_of([&] { bytes = os::read_file(entry); });
        if (stored && bytes == stored) {
            doing("removing '" + entry + "'");
            if (!winsvc::failure_of([&] { winsvc::delete_our_file(entry); })) ++removed;
        } else {
            left_alone(entry);
        }
    }
    // Our .VolumeIcon.icns is replaced in its step; whatever else is there is the user's.
    for (const std::string& entry : winsvc::list_matching(drive_, ".VolumeIcon*"))
        if (winsvc::ascii_lower(entry) != winsvc::ascii_lower(drive_ + VOLUME_ICON) || os::is_link(entry) ||
            !is_our_volume_icon(entry))
            left_alone(entry);
    return removed;
}

// Writes our bytes, or sets our entries in a file of the user's own, in one step and hidden; the
// step's line follows. Whether the file now holds them.
bool ApplyRun::write_marker(int n, const std::string& name, const std::string& bytes,
                            const MarkerFormat& format, const std::string& warning) {
    const std::string path = drive_ + name;
    bool merged = false;
    const auto failure = winsvc::failure_of([&] {
        doing("writing '" + path + "'");
        winsvc::refuse_links(path);
        std::string content = bytes;
        if (os::is_file(path)) {
            const winsvc::MarkerText existing = winsvc::read_marker(path, format.plain);
            if (!ours_alone(existing, format)) {
                content = winsvc::marker_bytes(winsvc::with_settings(existing, format.section, format.settings));
                merged = true;
            }
        }
        changing(path, [&] { winsvc::replace_file(path, content, winsvc::HIDDEN_SYSTEM); });
    });
    step(n, failure  ? warning + *failure
            : merged ? "✅ " + name + " updated (its other entries kept)"
                     : "✅ " + name + " created");
    return !failure;
}

// The icon for Finder, from the 256-pixel picture; a .VolumeIcon.icns of the user's own stays.
bool ApplyRun::write_volume_icon(const icon_images::Image& image) {
    const std::string path = drive_ + VOLUME_ICON;
    bool users = false;
    const auto failure = winsvc::failure_of([&] {
        doing("writing '" + path + "'");
        winsvc::refuse_links(path);
        if (os::exists(path) && !is_our_volume_icon(path)) {
            users = true;
            return;
        }
        const std::string icns = icon_images::encode_icns(icon_images::resize(image, 256, 256));
        changing(path, [&] { winsvc::replace_file(path, icns, winsvc::HIDDEN_SYSTEM); });
    });
    step(9, failure ? "⚠️  .VolumeIcon.icns skipped: " + *failure
            : users ? "⚠️  .VolumeIcon.icns not written: the drive has one of its own, left as it is"
                    : "✅ .VolumeIcon.icns created");
    return !failure && !users;
}

// Sets the root's "has custom icon" Finder flag in ._., every other byte of a Mac's file kept, and
// records that we set it. The record goes first: a run that ends between the two still knows that
// the flag is ours. A flag that was set before has no record of ours and is left to the Mac.
bool ApplyRun::flag_custom_icon() {
    const std::string path = apple_double_path(drive_), record = join_path(icons_dir_, FINDER_FLAG_RECORD);
    std::string line;
    const auto failure = winsvc::failure_of([&] {
        doing("writing '" + drive_ + APPLE_DOUBLE + "'");
        refuse_apple_double_links(drive_);
        std::optional<std::string> existing;
        if (os::exists(path)) existing = read_root_file(path, MAX_APPLE_DOUBLE);
        std::string bytes;
        try {
            if (existing && (finder_flags(*existing) & HAS_CUSTOM_ICON)) {
                line = "✅ ._. already has the custom icon flag";
                return;
            }
            bytes = existing ? with_finder_flag(*existing, HAS_CUSTOM_ICON, true)
                             : new_apple_double(HAS_CUSTOM_ICON);
        } catch (const NotAppleDouble& e) {
            line = std::string("⚠️  ._. left as it is: not an AppleDouble file (") + e.what() +
                   "), so a Mac may not show the icon";
            return;
        }
        if (!os::exists(record)) {
            doing("writing '" + record + "'");
            winsvc::refuse_links(record);
            changing(record, [&] { winsvc::replace_file(record, finder_flag_record()); });
        }
        doing("writing '" + drive_ + APPLE_DOUBLE + "'");
        changing(path, [&] { winsvc::replace_file(path, bytes, winsvc::HIDDEN_SYSTEM); });
        line = existing ? "✅ ._. updated: custom icon flag set (its other entries kept)"
                        : "✅ ._. created (the custom icon flag for Finder)";
    });
    step(9, failure ? "⚠️  ._.: " + *failure : line);
    return !failure && line.starts_with("✅");
}

// An icons folder of ours: never through a link, never in place of a file of the user's.
void ApplyRun::make_icons_folder() {
    doing("creating '" + icons_dir_ + "'");
    winsvc::refuse_links(icons_dir_);
    if (os::exists(icons_dir_) && !os::is_folder(icons_dir_))
        throw std::runtime_error("'" + icons_dir_ + "' is a file, not a folder; left as it is");
    if (os::exists(icons_dir_)) {
        icons_dir_before_ = os::get_file_attributes(icons_dir_);
        winsvc::clear_attribs(icons_dir_);
    }
    os::create_folders(icons_dir_);
}

double ApplyRun::run(std::optional<int> old_image) {
    // The icon file is copied as it is, its entries kept (a coloured icon's small sizes are the
    // system icon's own): a damaged one is refused before anything changes.
    if (winsvc::ascii_lower(ico_src_).ends_with(".ico")) {
        trace_.step("checking the icon");
        doing("reading '" + ico_src_ + "'");
        icon_images::read_ico_entries(ico_src_);
        trace_.step("");
    }
    doing("creating '" + ICO_STORE + "'");
    winsvc::refuse_links(ICO_STORE);
    try {
        os::create_folders(ICO_STORE);
    } catch (const os::PermissionError& e) {
        if (!standard_user(e)) throw;
        use_user_store(true);
    }

    begin(1, std::string("Preparing... (") +
                 (system_ ? "ProgramData mode (system drive)" : "drive-root mode") + ")");

    begin(2, "Scheduling icon cache flush (background)...");
    winsvc::delete_icon_cache();
    step(2, "✅ Cache flush scheduled");

    // The icon files and marker files of the earlier icon are replaced in their steps, each in one
    // step, so that at no moment does anything name a file that is gone.
    begin(3, "Removing old icon files...");
    const int removed = remove_old_icons();
    step(3, "Removed " + std::to_string(removed) + " old file(s).");

    begin(4, "Creating icons folder...");
    make_icons_folder();
    step(4, "✅ " + icons_dir_);

    begin(5, "Loading image...");
    doing("opening '" + ico_src_ + "'");
    const icon_images::Image image = icon_images::open_picture(ico_src_);
    step(5, "✅ " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + "px loaded");

    begin(6, "Copying icon to ProgramData...");
    const auto copy_to_store = [&] {
        doing("copying '" + ico_src_ + "' to '" + ico_dest_ + "'");
        winsvc::refuse_links(ico_dest_);
        changing(ico_dest_, [&] { winsvc::replace_with_copy(ico_src_, ico_dest_, winsvc::HIDDEN_SYSTEM); });
    };
    if (store_ == ICO_STORE) {
        try {
            copy_to_store();
        } catch (const os::PermissionError& e) {
            // A copy that an administrator stored, say, which this user may not replace.
            if (!standard_user(e)) throw;
            use_user_store(false);
            copy_to_store();
        }
    } else {
        copy_to_store();
    }
    step(6, store_ == ICO_STORE ? "✅ Copied to ProgramData"
                                : "✅ Copied to " + store_ + " (ProgramData cannot be written by this user)");

    begin(7, "Copying .ico to icons folder...");
    doing("copying '" + ico_src_ + "' to '" + ico_root_ + "'");
    winsvc::refuse_links(ico_root_);
    changing(ico_root_, [&] { winsvc::replace_with_copy(ico_src_, ico_root_); });
    step(7, "✅ drive_icon.ico saved");

    if (system_) {
        begin(8, "⏩ PNG skipped (system drive — Windows only)");
        begin(9, "⏩ ICNS skipped (system drive)");
    } else {
        begin(8, "Saving PNG for Linux (256px + 512px)...");
        const auto failure = winsvc::failure_of([&] {
            // Both from the loaded picture, not the one from the other.
            for (const auto& [side, name] : {std::pair{256, PNG_NAME}, std::pair{512, PNG_512_NAME}}) {
                const std::string path = join_path(icons_dir_, name);
                doing("saving '" + path + "'");
                winsvc::refuse_links(path);
                const std::string png = icon_images::png_bytes(icon_images::resize(image, side, side));
                changing(path, [&] { winsvc::replace_file(path, png); });
            }
        });
        written.pngs = !failure;
        step(8, failure ? "⚠️  PNG skipped: " + *failure : "✅ drive_icon.png + drive_icon_512.png");

        // A Mac mounts an NTFS volume read-only: it would never see the flag set.
        doing("reading the file system of " + drive_);
        if (const auto cannot = mac_cannot_write(os::get_volume_file_system(drive_).value_or(""))) {
            begin(9, "⏩ ICNS skipped (" + *cannot + ")");
        } else {
            begin(9, "Creating macOS .VolumeIcon.icns...");
            written.volume_icon = write_volume_icon(image) && flag_custom_icon();
        }
    }

    begin(10, "Updating Registry...");
    doing("writing the registry entry for drive " + info_.letter);
    const winsvc::DriveIconEntries before = winsvc::reg_drive_icon_entries(drive_);
    registry_before_ = before;
    scope = winsvc::reg_set_drive_icon(drive_, reg_ico());
    step(10, "✅ Registry → " + reg_ico() +
                 (scope == winsvc::IconScope::this_user ? " (" + FOR_THIS_USER + ")" : ""));

    begin(11, "Creating desktop.ini...");
    written.desktop_ini = write_marker(
        11, DESKTOP_INI, system_ ? desktop_ini_program_data(reg_ico()) : desktop_ini_drive_root(),
        desktop_ini_format(system_ ? reg_ico() : ".icons\\drive_icon.ico"), "⚠️  desktop.ini: ");

    if (system_) {
        begin(12, "⏩ autorun.inf skipped (system drive)");
        begin(13, "⏩ .directory skipped (system drive)");
        begin(14, "⏩ .xdg-volume-info skipped (system drive)");
    } else {
        begin(12, "Creating autorun.inf...");
        written.autorun_inf =
            write_marker(12, AUTORUN_INF, autorun_inf(), autorun_inf_format(), "⚠️  autorun.inf: ");
        // Both name the PNG: without it (none saved now, none from before) they would name nothing.
        const std::string png = join_path(icons_dir_, PNG_NAME);
        const bool png_there = os::is_file(png);
        begin(13, "Creating .directory for Linux KDE/Dolphin...");
        if (png_there)
            written.dot_directory = write_marker(13, DOT_DIRECTORY, dot_directory(), dot_directory_format(),
                                                 "⚠️  .directory skipped: ");
        else
            step(13, "⚠️  .directory skipped: " + png + " was not saved");
        begin(14, "Creating .xdg-volume-info for Linux GNOME/Nemo/Thunar...");
        if (png_there)
            written.xdg_volume_info =
                write_marker(14, XDG_VOLUME_INFO, xdg_volume_info(volume_name_),
                             xdg_volume_info_format(volume_name_), "⚠️  .xdg-volume-info skipped: ");
        else
            step(14, "⚠️  .xdg-volume-info skipped: " + png + " was not saved");
    }

    // The files were written hidden; the folder is hidden here.
    begin(15, "Hiding files...");
    doing("hiding '" + icons_dir_ + "'");
    winsvc::set_hidden_windows(icons_dir_);
    const auto folder = os::get_file_attributes(icons_dir_);
    written.hidden = folder && (*folder & os::file_attribute_hidden);
    // The icon that the registry now names must be there, or the drive went away under the run.
    doing("checking '" + reg_ico() + "'");
    if (!os::is_file(reg_ico()))
        throw std::runtime_error("'" + reg_ico() + "' is no longer there: was the drive removed?");
    step(15, "✅ Files hidden");

    begin(16, "Forcing shell refresh...");
    doing("refreshing the shell");
    winsvc::refresh_drive_icon(drive_, old_image);
    winsvc::delete_icon_cache();
    step(16, "✅ Shell refreshed");
    const double total = os::now() - start_;
    step(16, "Done!  Finished in " + winsvc::one_decimal(total) + "s");
    return total;
}

std::string ApplyRun::undo() {
    std::vector<std::string> put_back, failed;
    // Only an entry that the run changed is put back (a standard user's run leaves the machine's).
    if (registry_before_ && winsvc::reg_drive_icon_entries(drive_) != *registry_before_) {
        if (const auto failure =
                winsvc::failure_of([&] { winsvc::reg_restore_drive_icon(drive_, *registry_before_); }))
            failed.push_back("⚠️ The registry entry could not be put back: " + *failure);
        else
            put_back.push_back("the registry entry");
    }
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
        if (const auto failure = winsvc::failure_of([&] { winsvc::put_back(change->path, change->previous); }))
            failed.push_back("⚠️ " + change->path + " could not be put back: " + *failure);
        else
            put_back.push_back(change->path);
    }
    if (icons_dir_before_) {
        const std::uint32_t kept = *icons_dir_before_ & winsvc::KEPT_ATTRIBUTES;
        if (winsvc::failure_of([&] { os::set_file_attributes(icons_dir_, kept); }))
            failed.push_back("⚠️ " + icons_dir_ + " keeps its attributes cleared");
    }
    if (put_back.empty() && failed.empty()) return "";
    std::string text;
    if (!put_back.empty()) {
        text = "Put back as they were: ";
        for (std::size_t i = 0; i < put_back.size(); ++i) text += (i ? ", " : "") + put_back[i];
        text += ".";
    }
    for (const std::string& line : failed) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// "a + b" of the names whose flag is set; "" when none is.
std::string listed(std::initializer_list<std::pair<bool, const char*>> names) {
    std::string text;
    for (const auto& [present, name] : names)
        if (present) text += (text.empty() ? "" : " + ") + std::string(name);
    return text;
}

std::string success_message(const winsvc::DriveInfo& info, double total, const Written& written,
                            winsvc::IconScope scope,
                            const std::optional<std::pair<bool, std::string>>& eject) {
    std::string message = "✅ DRIVE ICON APPLIED SUCCESSFULLY!\n\nDrive: " + info.path + "\nTime: " +
                          clock_text() + "  (" + winsvc::one_decimal(total) + "s)\n\n";
    // One line for each place that shows the icon, naming only the files this run wrote.
    const auto line = [&](const char* platform, const std::string& files) {
        if (!files.empty()) message += "  " + winsvc::pad_right(platform, 21) + "• " + files + "\n";
    };
    line("Windows (this PC)", scope == winsvc::IconScope::everyone
                                  ? std::string("Registry updated")
                                  : "Registry updated (" + FOR_THIS_USER + ")");
    if (!info.is_system) {
        line("Windows (other PCs)",
             listed({{written.autorun_inf, "autorun.inf"}, {written.desktop_ini, "desktop.ini"}}));
        line("Linux KDE", listed({{written.dot_directory, ".directory"}, {written.pngs, "drive_icon.png"}}));
        line("Linux GNOME/Nemo", listed({{written.xdg_volume_info, ".xdg-volume-info"}}));
        line("macOS", listed({{written.volume_icon, ".VolumeIcon.icns"}}));
    }
    if (written.hidden) message += "  All files hidden\n";
    if (eject) {
        const std::string said = winsvc::trim(eject->second);
        message += eject->first ? "\n✅ Drive ejected successfully!"
                                : "\n⚠️ The drive was not ejected" + (said.empty() ? "." : ": " + said);
    }
    if (info.is_system) message += "\n\n⚠️ System drive may need a restart for full effect.";
    return message;
}

}  // namespace

void apply_drive_icon(const winsvc::DriveInfo& drive_info, const std::string& ico_src, bool do_eject,
                      const winsvc::StatusCallback& status_cb, const winsvc::DoneCallback& done_cb) {
    const auto lock = winsvc::TargetLock::take(drive_info.path);
    if (!lock) return winsvc::finish(done_cb, false, winsvc::busy_message(drive_info.path));
    winsvc::PipelineTrace trace("apply_drive_icon");
    // The image the shell draws the drive with now, before anything changes it. Asked before the
    // run's clock starts: a process's first question to the shell loads its image list.
    const std::optional<int> old_image = winsvc::drive_image_index(drive_info.path);
    ApplyRun run(drive_info, ico_src, status_cb, trace);
    bool applied = false;
    bool ok = false;
    std::string message;
    try {
        const double total = run.run(old_image);
        run.keep();
        applied = true;
        std::optional<std::pair<bool, std::string>> eject;
        if (do_eject && drive_info.type == DRIVE_REMOVABLE) {
            trace.step("the eject after step 16");
            status_cb("Ejecting drive...");
            os::sleep(0.5);
            trace.operation("ejecting drive " + drive_info.letter);
            eject = winsvc::safe_eject(drive_info.path);
            status_cb(eject->second);
        }
        message = success_message(drive_info, total, run.written, run.scope, eject);
        ok = true;
    } catch (const os::PermissionError& e) {
        // Only a refused access is helped by more rights; a file held open by another program
        // or write-protected media say so in their own words.
        message = e.code() == os::error_access_denied
                      ? std::string("❌ Permission denied:\n") + e.what() + "\n\nRight-click → Run as Administrator"
                      : winsvc::error_message(e.what(), trace);
    } catch (...) {
        message = winsvc::error_message(winsvc::what_of(std::current_exception()), trace);
    }
    if (!ok && applied) message += "\n\nThe icon itself is applied; only the eject failed.";
    if (!ok) {
        try {
            if (const std::string undone = run.undo(); !undone.empty()) message += "\n\n" + undone;
        } catch (...) {
            // Nothing is let out; what could not be put back shows in the drive's state.
        }
    }
    winsvc::finish(done_cb, ok, message);
}

}  // namespace drive_icons
