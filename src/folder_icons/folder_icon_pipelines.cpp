#include "folder_icons/folder_icon_pipelines.h"

#include <optional>

#include "folder_icons/folder_icon_store.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "winsvc/folder_paths.h"
#include "winsvc/shell_services.h"
#include "winsvc/target_lock.h"
#include "winsvc/text_files.h"

namespace folder_icons {

namespace {

class Steps {
public:
    explicit Steps(const winsvc::StatusCallback& status_cb) : status_cb_(status_cb) {}
    void operator()(const std::string& msg) const {
        status_cb_("[" + winsvc::one_decimal(elapsed()) + "s] " + msg);
    }
    double elapsed() const { return os::now() - start_; }

private:
    const winsvc::StatusCallback& status_cb_;
    const double start_ = os::now();
};

bool ends_with_ico(const std::string& path) {
    return winsvc::ascii_lower(path).ends_with(".ico");
}

std::string joined(const std::string& first, const std::vector<std::string>& lines) {
    std::string text = first;
    for (const std::string& line : lines) text += "\n" + line;
    return text;
}

// set_folder_icon and remove_folder_icon have told Explorer of the folder and its parent once
// desktop.ini was in place; every apply names a copy of its own, so no cached image of the old one
// is shown. Explorer keeps running and keeps its windows.
const char* const SHELL_TOLD = "✅ Explorer told of the change (the folder and its parent): no restart";

// One job per folder at a time, across windows and processes: taken before anything else.
std::optional<winsvc::TargetLock> take_lock(const std::string& folder_path, winsvc::PipelineTrace& trace) {
    trace.operation("taking the folder's lock");
    return winsvc::TargetLock::take(winsvc::resolved_folder_path(folder_path));
}

std::pair<bool, std::string> busy(const std::string& folder_path, const Steps& step) {
    const std::string message = winsvc::busy_message(winsvc::resolved_folder_path(folder_path));
    step(message.substr(0, message.find('\n')));
    return {false, message};
}

// The private folder of one run's converted icon: another run, even in the same second, has its
// own. It goes when the run ends, however it ends.
class TemporaryFolder {
public:
    TemporaryFolder() : path_(winsvc::make_temp_folder()) {}
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        try {
            os::remove_tree(path_);
        } catch (...) {
            // Whatever stays is in the user's temporary folder, where nothing names it.
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a pipeline's body; whatever it throws becomes the general failure message.
template <class Body>
void run_pipeline(const char* name, const winsvc::DoneCallback& done_cb, Body body) {
    winsvc::PipelineTrace trace(name);
    std::pair<bool, std::string> outcome;
    try {
        outcome = body(trace);
    } catch (...) {
        outcome = {false, winsvc::error_message(winsvc::what_of(std::current_exception()), trace)};
    }
    winsvc::finish(done_cb, outcome.first, outcome.second);
}

}  // namespace

void apply_folder_icon_pipeline(const std::string& folder_path, const std::string& ico_src, bool hide_files,
                                const winsvc::StatusCallback& status_cb,
                                const winsvc::DoneCallback& done_cb) {
    run_pipeline("apply_folder_icon_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the start");
        const auto lock = take_lock(folder_path, trace);
        if (!lock) return busy(folder_path, step);
        step("Starting folder icon application...");
        std::string icon = ico_src;
        std::optional<TemporaryFolder> temporary;
        if (ends_with_ico(ico_src)) {
            // A ready icon (a coloured one holds the system icon's own small sizes) is installed as
            // it is, so it must be one: a damaged file would give the folder no icon at all.
            trace.step("checking the icon");
            trace.operation("reading '" + ico_src + "'");
            icon_images::read_ico_entries(ico_src);
        } else {
            trace.step("the conversion to ICO");
            step("Converting image to ICO format...");
            trace.operation("making a temporary folder");
            temporary.emplace();
            icon = winsvc::join_path(temporary->path(), "folder_icon.ico");
            trace.operation("opening '" + ico_src + "'");
            const icon_images::Image picture = icon_images::open_picture(ico_src);
            trace.operation("writing '" + icon + "'");
            icon_images::image_to_ico(picture, icon);
            step("✅ Image converted to ICO");
        }
        trace.step("setting the folder icon");
        step("Setting folder icon...");
        FolderChanges changes;
        const auto [ok, messages] = set_folder_icon(folder_path, icon, hide_files, &changes);
        for (const std::string& message : messages) step(message);
        if (!ok) return std::pair{false, joined("❌ Failed to apply icon:", messages)};

        step(SHELL_TOLD);
        return std::pair{true,
                         "✅ FOLDER ICON APPLIED SUCCESSFULLY!\n"
                         "\n"
                         "Folder: " +
                             folder_path +
                             "\n"
                             "Time: " +
                             winsvc::one_decimal(step.elapsed()) +
                             "s\n"
                             "\n"
                             "• desktop.ini " +
                             (changes.ini_created ? "created" : "updated") +
                             "\n"
                             "• Icon file hidden: " +
                             (changes.copy_hidden ? "Yes" : "No") +
                             "\n"
                             "• Folder set as system\n"
                             "• Icon visible in File Explorer"};
    });
}

void remove_folder_icon_pipeline(const std::string& folder_path, const winsvc::StatusCallback& status_cb,
                                 const winsvc::DoneCallback& done_cb) {
    run_pipeline("remove_folder_icon_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the start");
        const auto lock = take_lock(folder_path, trace);
        if (!lock) return busy(folder_path, step);
        trace.step("removing the folder icon");
        step("Removing folder icon...");
        FolderChanges changes;
        const auto [ok, messages] = remove_folder_icon(folder_path, &changes);
        for (const std::string& message : messages) step(message);
        if (!ok) return std::pair{false, joined("❌ Failed to remove icon:", messages)};

        // Told even so: Explorer may still show an icon whose desktop.ini is gone.
        step(SHELL_TOLD);
        if (!changes.removed)
            return std::pair{true, "No custom icon was found on " + folder_path + ": nothing was removed."};
        return std::pair{true, std::string("✅ Folder icon removed successfully!")};
    });
}

void restart_explorer_pipeline(const winsvc::StatusCallback& status_cb, const winsvc::DoneCallback& done_cb) {
    run_pipeline("restart_explorer_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("the Explorer restart");
        step("Restarting Explorer through the Restart Manager (asked to close, never forced)...");
        trace.operation("restarting Explorer through the Restart Manager");
        const winsvc::ExplorerRestart restart = winsvc::restart_explorer_gently();
        for (const std::string& line : restart.lines) step(line);
        if (!restart.restarted)
            return std::pair{false, joined("❌ Explorer was not restarted:", restart.lines)};
        return std::pair{true, "✅ Explorer restarted with its windows.\n\nTime: " +
                                   winsvc::one_decimal(step.elapsed()) + "s"};
    });
}

}  // namespace folder_icons
