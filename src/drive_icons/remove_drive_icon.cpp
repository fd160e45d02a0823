#include "drive_icons/remove_drive_icon.h"

#include <cctype>
#include <optional>

#include "drive_icons/drive_icon_files.h"
#include "platform/os.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace drive_icons {

namespace {

// Where "[.ShellClassInfo]" starts at or after `from`, in any letter case.
std::size_t find_icon_section(const std::string& text, std::size_t from) {
    static const std::string header = "[.shellclassinfo]";
    for (std::size_t at = from; at + header.size() <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < header.size() && std::tolower(static_cast<unsigned char>(text[at + k])) == header[k]) ++k;
        if (k == header.size()) return at;
    }
    return std::string::npos;
}

// The text without its icon sections: each header and what follows it up to the next "[".
std::string without_icon_sections(std::string text) {
    for (std::size_t at = find_icon_section(text, 0); at != std::string::npos;
         at = find_icon_section(text, at)) {
        const std::size_t next = text.find('[', at + 1);
        text.erase(at, next == std::string::npos ? std::string::npos : next - at);
    }
    return text;
}

class RemoveRun {
public:
    RemoveRun(const winsvc::DriveInfo& info, const winsvc::StatusCallback& status_cb,
              winsvc::PipelineTrace& trace)
        : info_(info), status_cb_(status_cb), trace_(trace) {}

    // Returns the number of items cleaned up.
    int run();

private:
    void step(const std::string& msg) {
        status_cb_("[" + winsvc::one_decimal(os::now() - start_) + "s] " + msg);
    }
    void doing(const std::string& stage, const std::string& operation) {
        trace_.step(stage);
        trace_.operation(operation);
    }
    void remove_desktop_ini();
    void remove_store_entry(const std::string& name);

    const winsvc::DriveInfo& info_;
    const winsvc::StatusCallback& status_cb_;
    winsvc::PipelineTrace& trace_;
    const double start_ = os::now();
    int removed_ = 0;
};

void RemoveRun::remove_desktop_ini() {
    const std::string path = info_.path + DESKTOP_INI;
    if (!os::exists(path)) return;
    doing("the root desktop.ini", "removing '" + path + "'");
    if (info_.is_system) {
        step("Clearing desktop.ini [.ShellClassInfo] (system drive)...");
        _clear_desktop_ini_icon(path);
        step("✅ desktop.ini icon section cleared");
        return;
    }
    const auto failure = winsvc::failure_of([&] {
        winsvc::clear_attribs(path);
        os::delete_file(path);
    });
    if (!failure) {
        ++removed_;
        step("✅ Removed desktop.ini");
    } else {
        step("⚠️ Cannot delete desktop.ini (" + *failure + ") — clearing icon section...");
        _clear_desktop_ini_icon(path);
    }
}

void RemoveRun::remove_store_entry(const std::string& name) {
    const std::string path = winsvc::join_path(ICO_STORE, name);
    doing("the store entries", "removing '" + path + "'");
    if (os::is_file(path)) {
        const auto failure = winsvc::failure_of([&] {
            winsvc::clear_attribs(path);
            os::delete_file(path);
        });
        if (failure) return step("⚠️ ProgramData file: " + *failure);
        ++removed_;
        step("✅ Removed ProgramData: " + name);
    } else if (os::is_folder(path)) {
        os::remove_tree(path);
        ++removed_;
        step("✅ Removed ProgramData folder: " + name);
    }
}

int RemoveRun::run() {
    doing("the registry entries", "removing the registry entries of drive " + info_.letter);
    step("Removing Registry entries...");
    winsvc::reg_remove_drive_icon(info_.path);
    ++removed_;
    step("✅ Registry cleared");

    remove_desktop_ini();

    for (const char* name : {AUTORUN_INF, VOLUME_ICON, DOT_DIRECTORY, XDG_VOLUME_INFO}) {
        // Reported under the name the drive lists it by.
        for (const std::string& path : winsvc::list_matching(info_.path, name)) {
            doing("the root marker files", "removing '" + path + "'");
            const std::string listed = path.substr(info_.path.size());
            const auto failure = winsvc::failure_of([&] {
                winsvc::clear_attribs(path);
                os::delete_file(path);
            });
            if (failure) {
                step("⚠️ Could not remove " + listed + ": " + *failure);
            } else {
                ++removed_;
                step("✅ Removed " + listed);
            }
        }
    }

    const std::string icons = info_.path + ICONS_FOLDER;
    if (!info_.is_system && os::exists(icons)) {
        doing("the .icons folder", "removing '" + icons + "'");
        os::remove_tree(icons);
        if (os::exists(icons)) {
            step("⚠️ Could not fully remove .icons folder");
        } else {
            ++removed_;
            step("✅ Removed .icons folder");
        }
    }

    remove_store_entry("drive_" + info_.letter + ".ico");
    remove_store_entry("drive_" + info_.letter + "_icons");

    doing("the shell refresh", "refreshing the shell");
    step("Forcing shell refresh (restoring default icon)...");
    winsvc::drive_refresh_sequence(info_.path);
    winsvc::start_ie4uinit_show();
    step("✅ Shell refreshed — default drive icon restored");
    return removed_;
}

}  // namespace

void _clear_desktop_ini_icon(const std::string& desktop_ini_path) {
    try {
        winsvc::clear_attribs(desktop_ini_path);
        const auto decoded = winsvc::decode_text(os::read_file(desktop_ini_path));
        if (!decoded) return;  // neither UTF-16 nor UTF-8: rewriting it could only damage it
        const std::string rest =
            winsvc::trim(without_icon_sections(winsvc::normalise_line_ends(decoded->text)));
        if (rest.empty()) {
            os::delete_file(desktop_ini_path);
        } else {
            os::write_file(desktop_ini_path, winsvc::encode_text(rest + "\r\n", decoded->encoding));
        }
    } catch (...) {
        // The file stays as it was at the point of failure.
    }
}

void remove_drive_icon(const winsvc::DriveInfo& drive_info, const winsvc::StatusCallback& status_cb,
                       const winsvc::DoneCallback& done_cb) {
    winsvc::PipelineTrace trace("remove_drive_icon");
    bool ok = false;
    std::string message;
    try {
        const int removed = RemoveRun(drive_info, status_cb, trace).run();
        message = "✅ Icon removed from " + drive_info.path + "\n" + std::to_string(removed) +
                  " item(s) cleaned up.\n\nThe default Windows drive icon has been restored.\n" +
                  (drive_info.is_system ? "(Sign out and back in if the icon still looks wrong.)" : "");
        ok = true;
    } catch (...) {
        message = winsvc::error_message(winsvc::what_of(std::current_exception()), trace);
    }
    winsvc::finish(done_cb, ok, message);
}

}  // namespace drive_icons
