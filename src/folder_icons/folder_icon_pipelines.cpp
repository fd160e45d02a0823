#include "folder_icons/folder_icon_pipelines.h"

#include <cmath>

#include "folder_icons/folder_icon_store.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "winsvc/shell_services.h"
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

void restart_explorer(const std::string& folder_path, winsvc::PipelineTrace& trace) {
    trace.operation("restarting Explorer");
    winsvc::kill_explorer();
    winsvc::delete_icon_cache();
    winsvc::start_explorer();
    winsvc::notify_shell(folder_path);
}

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
        step("Starting folder icon application...");
        std::string icon = ico_src;
        if (!ends_with_ico(ico_src)) {
            trace.step("the conversion to ICO");
            step("Converting image to ICO format...");
            const auto seconds = static_cast<long long>(std::floor(os::now()));
            icon = winsvc::join_path(os::temp_folder(), "folder_icon_" + std::to_string(seconds) + ".ico");
            trace.operation("opening '" + ico_src + "'");
            const icon_images::Image picture = icon_images::open_picture(ico_src);
            trace.operation("writing '" + icon + "'");
            icon_images::image_to_ico(picture, icon);
            step("✅ Image converted to ICO");
        }
        trace.step("setting the folder icon");
        step("Setting folder icon...");
        const auto [ok, messages] = set_folder_icon(folder_path, icon, hide_files);
        for (const std::string& message : messages) step(message);
        if (!ok) return std::pair{false, joined("❌ Failed to apply icon:", messages)};

        trace.step("the Explorer refresh");
        step("Refreshing Explorer...");
        restart_explorer(folder_path, trace);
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
                             "• desktop.ini created\n"
                             "• Icon file hidden: " +
                             (hide_files ? "Yes" : "No") +
                             "\n"
                             "• Folder set as system\n"
                             "• Icon visible in File Explorer"};
    });
}

void remove_folder_icon_pipeline(const std::string& folder_path, const winsvc::StatusCallback& status_cb,
                                 const winsvc::DoneCallback& done_cb) {
    run_pipeline("remove_folder_icon_pipeline", done_cb, [&](winsvc::PipelineTrace& trace) {
        const Steps step(status_cb);
        trace.step("removing the folder icon");
        step("Removing folder icon...");
        const auto [ok, messages] = remove_folder_icon(folder_path);
        for (const std::string& message : messages) step(message);
        if (!ok) return std::pair{false, joined("❌ Failed to remove icon:", messages)};

        trace.step("the Explorer refresh");
        step("Refreshing Explorer...");
        restart_explorer(folder_path, trace);
        return std::pair{true, std::string("✅ Folder icon removed successfully!")};
    });
}

}  // namespace folder_icons
