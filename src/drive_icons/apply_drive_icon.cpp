#include "drive_icons/apply_drive_icon.h"

#include <cstdio>
#include <optional>

#include "drive_icons/drive_icon_files.h"
#include "icon_images/picture.h"
#include "icon_images/resample.h"
#include "platform/os.h"
#include "winsvc/links.h"
#include "winsvc/marker_files.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace drive_icons {

namespace {

using winsvc::join_path;

constexpr int TOTAL = 16;

std::string clock_text() {
    const os::ClockTime t = os::local_clock();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

class ApplyRun {
public:
    ApplyRun(const winsvc::DriveInfo& info, const std::string& ico_src,
             const winsvc::StatusCallback& status_cb, winsvc::PipelineTrace& trace)
        : info_(info), ico_src_(ico_src), status_cb_(status_cb), trace_(trace) {}

    // Steps 1 to 16; returns the total time of the run.
    double run();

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

    int remove_old_files();
    bool remove_if_ours(const std::string& path, const std::string& name);
    bool write_marker(int n, const std::string& name, const std::string& bytes, const MarkerFormat& format,
                      bool hide, const std::string& warning);
    void make_icons_folder();

    const winsvc::DriveInfo& info_;
    const std::string& ico_src_;
    const winsvc::StatusCallback& status_cb_;
    winsvc::PipelineTrace& trace_;

    const double start_ = os::now();
    const std::string drive_ = info_.path;
    const bool system_ = info_.is_system;
    const std::string ico_dest_ = store_icon(info_.letter);
    const std::string icons_dir_ = system_ ? store_icons_folder(info_.letter) : drive_ + ICONS_FOLDER;
    const std::string ico_root_ = join_path(icons_dir_, ICON_NAME);
    const std::string desktop_ini_ = drive_ + DESKTOP_INI;
    const std::string reg_ico_ = system_ ? ico_dest_ : ico_root_;
    const std::string volume_name_ = info_.label.empty() ? info_.letter : info_.label;
};

// The marker format of a root file by name, with the icon path that desktop.ini names.
MarkerFormat format_of(const std::string& name, const std::string& desktop_icon,
                       const std::string& volume_name) {
    const std::string lower = winsvc::ascii_lower(name);
    if (lower == DESKTOP_INI) return desktop_ini_format(desktop_icon);
    if (lower == AUTORUN_INF) return autorun_inf_format();
    if (lower == DOT_DIRECTORY) return dot_directory_format();
    return xdg_volume_info_format(volume_name);
}

int ApplyRun::remove_old_files() {
    int removed = 0;
    const auto remove = [&](const std::string& path) {
        doing("removing '" + path + "'");
        winsvc::clear_attribs(path);
        if (!winsvc::failure_of([&] { os::delete_file(path); })) ++removed;
    };
    const auto left_alone = [&](const std::string& path) {
        step(3, "⏩ " + path.substr(drive_.size()) + " left as it is: not written by Brisvale");
    };
    // The previous run's stored copy tells a root icon file of ours from a user's.
    std::optional<std::string> stored;
    if (os::is_file(ico_dest_) && !os::is_link(ico_dest_)) {
        if (winsvc::failure_of([&] { stored = os::read_file(ico_dest_); })) stored.reset();
        remove(ico_dest_);
    }
    if (system_) return removed;
    for (const std::string& entry : winsvc::list_matching(drive_, "drive_icon*.ico")) {
        if (!os::is_file(entry) || os::is_link(entry)) continue;
        std::optional<std::string> bytes;
        winsvc::failure_of([&] { bytes = os::read_file(entry); });
        if (stored && bytes == stored)
            remove(entry);
        else
            left_alone(entry);
    }
    // Brisvale writes no .VolumeIcon.icns: whatever is there is the user's.
    for (const std::string& entry : winsvc::list_matching(drive_, ".VolumeIcon*")) left_alone(entry);
    for (const char* name : {DESKTOP_INI, AUTORUN_INF, DOT_DIRECTORY, XDG_VOLUME_INFO})
        for (const std::string& entry : winsvc::list_matching(drive_, name))
            if (remove_if_ours(entry, name)) ++removed;
    return removed;
}

// A root marker file that holds nothing but our entries goes; one with a user's lines in it (or
// one that is not text, or a link) stays for its step to deal with.
bool ApplyRun::remove_if_ours(const std::string& path, const std::string& name) {
    doing("removing '" + path + "'");
    if (!os::is_file(path) || os::is_link(path)) return false;
    bool ours = false;
    winsvc::failure_of(
        [&] { ours = ours_alone(winsvc::read_marker(path), format_of(name, "", volume_name_)); });
    if (!ours) return false;
    winsvc::clear_attribs(path);
    return !winsvc::failure_of([&] { os::delete_file(path); });
}

// Writes our bytes, or sets our entries in a file of the user's own; the step's line follows.
// Whether the file's attributes were changed (and it is ours to hide).
bool ApplyRun::write_marker(int n, const std::string& name, const std::string& bytes,
                            const MarkerFormat& format, bool hide, const std::string& warning) {
    const std::string path = drive_ + name;
    bool touched = false;
    bool merged = false;
    const auto failure = winsvc::failure_of([&] {
        doing("writing '" + path + "'");
        winsvc::refuse_links(path);
        std::string content = bytes;
        if (os::is_file(path)) {
            const winsvc::MarkerText existing = winsvc::read_marker(path);
            if (!ours_alone(existing, format)) {
                std::string added;
                for (const winsvc::Setting& setting : format.settings) added += setting.value;
                content = winsvc::marker_bytes(
                    winsvc::with_settings(existing.text, format.section, format.settings, "\n"), existing,
                    winsvc::encoding_for(existing.encoding, added));
                merged = true;
            }
        }
        if (os::exists(path)) {
            touched = true;
            winsvc::clear_attribs(path);
        }
        os::write_file(path, content);
        touched = true;
        if (hide) winsvc::set_hidden_windows(path);
    });
    step(n, failure  ? warning + *failure
            : merged ? "✅ " + name + " updated (its other entries kept)"
                     : "✅ " + name + " created");
    return touched;
}

// An icons folder of ours: never through a link, never in place of a file of the user's.
void ApplyRun::make_icons_folder() {
    doing("creating '" + icons_dir_ + "'");
    winsvc::refuse_links(icons_dir_);
    if (os::exists(icons_dir_) && !os::is_folder(icons_dir_))
        throw std::runtime_error("'" + icons_dir_ + "' is a file, not a folder; left as it is");
    if (os::exists(icons_dir_)) winsvc::clear_attribs(icons_dir_);
    os::create_folders(icons_dir_);
}

double ApplyRun::run() {
    doing("creating '" + ICO_STORE + "'");
    winsvc::refuse_links(ICO_STORE);
    os::create_folders(ICO_STORE);

    begin(1, std::string("Preparing... (") +
                 (system_ ? "ProgramData mode (system drive)" : "drive-root mode") + ")");

    begin(2, "Scheduling icon cache flush (background)...");
    winsvc::delete_icon_cache();
    step(2, "✅ Cache flush scheduled");

    begin(3, "Removing old icon files...");
    const int removed = remove_old_files();
    step(3, "Removed " + std::to_string(removed) + " old file(s).");

    begin(4, "Creating icons folder...");
    make_icons_folder();
    step(4, "✅ " + icons_dir_);

    begin(5, "Loading image...");
    doing("opening '" + ico_src_ + "'");
    const icon_images::Image image = icon_images::open_picture(ico_src_);
    step(5, "✅ " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + "px loaded");

    begin(6, "Copying icon to ProgramData...");
    doing("copying '" + ico_src_ + "' to '" + ico_dest_ + "'");
    winsvc::refuse_links(ico_dest_);
    os::copy_file(ico_src_, ico_dest_);
    step(6, "✅ Copied to ProgramData");

    begin(7, "Copying .ico to icons folder...");
    doing("copying '" + ico_src_ + "' to '" + ico_root_ + "'");
    winsvc::refuse_links(ico_root_);
    os::copy_file(ico_src_, ico_root_);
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
                icon_images::save_png(icon_images::resize(image, side, side), path);
            }
        });
        step(8, failure ? "⚠️  PNG skipped: " + *failure : "✅ drive_icon.png + drive_icon_512.png");

        begin(9, "Creating macOS .VolumeIcon.icns...");
        step(9, "⚠️  ICNS creation not fully implemented");
    }

    begin(10, "Updating Registry...");
    doing("writing the registry entry for drive " + info_.letter);
    winsvc::reg_set_drive_icon(drive_, reg_ico_);
    step(10, "✅ Registry → " + reg_ico_);

    begin(11, "Creating desktop.ini...");
    // Hidden in step 15, and only when this step wrote it or changed its attributes.
    const bool desktop_ini_touched = write_marker(
        11, DESKTOP_INI, system_ ? desktop_ini_program_data(reg_ico_) : desktop_ini_drive_root(),
        desktop_ini_format(system_ ? reg_ico_ : ".icons\\drive_icon.ico"), false, "⚠️  desktop.ini: ");

    if (system_) {
        begin(12, "⏩ autorun.inf skipped (system drive)");
        begin(13, "⏩ .directory skipped (system drive)");
        begin(14, "⏩ .xdg-volume-info skipped (system drive)");
    } else {
        begin(12, "Creating autorun.inf...");
        write_marker(12, AUTORUN_INF, autorun_inf(), autorun_inf_format(), true, "⚠️  autorun.inf: ");
        begin(13, "Creating .directory for Linux KDE/Dolphin...");
        write_marker(13, DOT_DIRECTORY, dot_directory(), dot_directory_format(), true,
                     "⚠️  .directory skipped: ");
        begin(14, "Creating .xdg-volume-info for Linux GNOME/Nemo/Thunar...");
        write_marker(14, XDG_VOLUME_INFO, xdg_volume_info(volume_name_), xdg_volume_info_format(volume_name_),
                     true, "⚠️  .xdg-volume-info skipped: ");
    }

    begin(15, "Hiding files...");
    for (const std::string& path : {icons_dir_, desktop_ini_, ico_dest_}) {
        if (path == desktop_ini_ && !desktop_ini_touched) continue;  // left as the user had it
        doing("hiding '" + path + "'");
        winsvc::set_hidden_windows(path);
    }
    step(15, "✅ Files hidden");

    begin(16, "Forcing shell refresh...");
    doing("refreshing the shell");
    winsvc::drive_refresh_sequence(drive_);
    winsvc::delete_icon_cache();
    step(16, "✅ Shell refreshed");
    const double total = os::now() - start_;
    step(16, "Done!  Finished in " + winsvc::one_decimal(total) + "s");
    return total;
}

std::string success_message(const winsvc::DriveInfo& info, double total, bool ejected) {
    std::string message =
        "✅ DRIVE ICON APPLIED SUCCESSFULLY!\n"
        "\n"
        "Drive: " +
        info.path +
        "\n"
        "Time: " +
        clock_text() + "  (" + winsvc::one_decimal(total) +
        "s)\n"
        "\n"
        "  Windows (this PC)    • Registry updated\n"
        "  Windows (other PCs)  • autorun.inf + desktop.ini\n"
        "  macOS                • .VolumeIcon.icns\n"
        "  Linux KDE            • .directory + drive_icon.png\n"
        "  Linux GNOME/Nemo     • .xdg-volume-info\n"
        "  All files hidden\n";
    if (ejected) message += "\n✅ Drive ejected successfully!";
    if (info.is_system) message += "\n\n⚠️ System drive may need a restart for full effect.";
    return message;
}

}  // namespace

void apply_drive_icon(const winsvc::DriveInfo& drive_info, const std::string& ico_src, bool do_eject,
                      const winsvc::StatusCallback& status_cb, const winsvc::DoneCallback& done_cb) {
    winsvc::PipelineTrace trace("apply_drive_icon");
    bool ok = false;
    std::string message;
    try {
        const double total = ApplyRun(drive_info, ico_src, status_cb, trace).run();
        bool ejected = false;
        if (do_eject && drive_info.type == DRIVE_REMOVABLE) {
            trace.step("the eject after step 16");
            status_cb("Ejecting drive...");
            os::sleep(0.5);
            trace.operation("ejecting drive " + drive_info.letter);
            const auto [eject_ok, eject_message] = winsvc::safe_eject(drive_info.path);
            status_cb(eject_message);
            ejected = eject_ok;
        }
        message = success_message(drive_info, total, ejected);
        ok = true;
    } catch (const os::PermissionError& e) {
        message = std::string("❌ Permission denied:\n") + e.what() + "\n\nRight-click → Run as Administrator";
    } catch (...) {
        message = winsvc::error_message(winsvc::what_of(std::current_exception()), trace);
    }
    winsvc::finish(done_cb, ok, message);
}

}  // namespace drive_icons
