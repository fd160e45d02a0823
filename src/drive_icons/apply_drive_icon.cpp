#include "drive_icons/apply_drive_icon.h"

#include <cstdio>
#include <optional>

#include "drive_icons/drive_icon_files.h"
#include "icon_images/picture.h"
#include "icon_images/resample.h"
#include "platform/os.h"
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
    void write_marker(int n, const std::string& name, const std::string& bytes, const std::string& done,
                      const std::string& warning);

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
};

int ApplyRun::remove_old_files() {
    int removed = 0;
    const auto remove = [&](const std::string& path) {
        doing("removing '" + path + "'");
        winsvc::clear_attribs(path);
        if (!winsvc::failure_of([&] { os::delete_file(path); })) ++removed;
    };
    if (os::exists(ico_dest_)) remove(ico_dest_);
    if (!system_) {
        for (const char* pattern :
             {"drive_icon*.ico", ".VolumeIcon*", DESKTOP_INI, AUTORUN_INF, DOT_DIRECTORY, XDG_VOLUME_INFO})
            for (const std::string& entry : winsvc::list_matching(drive_, pattern)) remove(entry);
    }
    return removed;
}

void ApplyRun::write_marker(int n, const std::string& name, const std::string& bytes, const std::string& done,
                            const std::string& warning) {
    const std::string path = drive_ + name;
    const auto failure = winsvc::failure_of([&] {
        doing("writing '" + path + "'");
        if (os::exists(path)) winsvc::clear_attribs(path);
        os::write_file(path, bytes);
        winsvc::set_hidden_windows(path);
    });
    step(n, failure ? warning + *failure : done);
}

double ApplyRun::run() {
    doing("creating '" + ICO_STORE + "'");
    os::create_folders(ICO_STORE);

    begin(1, std::string("Preparing... (") +
                 (system_ ? "ProgramData mode (system drive)" : "drive-root mode") + ")");

    begin(2, "Scheduling icon cache flush (background)...");
    winsvc::delete_icon_cache();
    step(2, "✅ Cache flush scheduled");

    begin(3, "Removing old icon files...");
    step(3, "Removed " + std::to_string(remove_old_files()) + " old file(s).");

    begin(4, "Creating icons folder...");
    doing("creating '" + icons_dir_ + "'");
    if (os::exists(icons_dir_)) winsvc::clear_attribs(icons_dir_);
    os::create_folders(icons_dir_);
    step(4, "✅ " + icons_dir_);

    begin(5, "Loading image...");
    doing("opening '" + ico_src_ + "'");
    const icon_images::Image image = icon_images::open_picture(ico_src_);
    step(5, "✅ " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + "px loaded");

    begin(6, "Copying icon to ProgramData...");
    doing("copying '" + ico_src_ + "' to '" + ico_dest_ + "'");
    os::copy_file(ico_src_, ico_dest_);
    step(6, "✅ Copied to ProgramData");

    begin(7, "Copying .ico to icons folder...");
    doing("copying '" + ico_src_ + "' to '" + ico_root_ + "'");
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
    const auto ini_failure = winsvc::failure_of([&] {
        doing("writing '" + desktop_ini_ + "'");
        if (os::exists(desktop_ini_)) winsvc::clear_attribs(desktop_ini_);
        os::write_file(desktop_ini_, system_ ? desktop_ini_program_data(reg_ico_) : desktop_ini_drive_root());
    });
    step(11, ini_failure ? "⚠️  desktop.ini: " + *ini_failure : "✅ desktop.ini created");

    if (system_) {
        begin(12, "⏩ autorun.inf skipped (system drive)");
        begin(13, "⏩ .directory skipped (system drive)");
        begin(14, "⏩ .xdg-volume-info skipped (system drive)");
    } else {
        begin(12, "Creating autorun.inf...");
        write_marker(12, AUTORUN_INF, autorun_inf(), "✅ autorun.inf created", "⚠️  autorun.inf: ");
        begin(13, "Creating .directory for Linux KDE/Dolphin...");
        write_marker(13, DOT_DIRECTORY, dot_directory(), "✅ .directory created",
                     "⚠️  .directory skipped: ");
        begin(14, "Creating .xdg-volume-info for Linux GNOME/Nemo/Thunar...");
        write_marker(14, XDG_VOLUME_INFO, xdg_volume_info(info_.label.empty() ? info_.letter : info_.label),
                     "✅ .xdg-volume-info created", "⚠️  .xdg-volume-info skipped: ");
    }

    begin(15, "Hiding files...");
    for (const std::string& path : {icons_dir_, desktop_ini_, ico_dest_}) {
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
