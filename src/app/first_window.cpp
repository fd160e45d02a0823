/*
 * Turns the program's options into its first window, or into a UsageError. The options are
 * resolved, then checked against the disk and the drive list, and after that a window is built. A
 * tool window gets its folder or drive first and the picture, if there is one, last.
 */
#include "app/first_window.h"

#include <cstdio>

#include "app/home_page.h"
#include "platform/os.h"
#include "toolkit/text.h"
#include "ui/drive_icon_app.h"
#include "ui/folder_icon_app.h"
#include "winsvc/drive_services.h"

namespace app {

namespace {

void check_targets(const ProgramOptions& options) {
    using Target = ProgramOptions::Target;
    if (options.target == Target::folder && !os::is_folder(options.folder))
        throw UsageError("The folder '" + options.folder + "' does not exist.");
    if (options.target == Target::drive) {
        bool found = false;
        // Letters are compared exactly as they stand, with no folding of case here.
        for (const winsvc::DriveInfo& d : winsvc::get_drives()) found = found || d.letter == options.drive;
        if (!found) throw UsageError("There is no drive " + options.drive + ":.");
    }
    // A folder or a device given as the picture is refused by the tool window, which says so.
    if (options.picture && !os::exists(*options.picture))
        throw UsageError("The picture '" + *options.picture + "' does not exist.");
}

}  // namespace

toolkit::Window* open_first_window(const ProgramOptions& given) {
    // Resolving can change the target, as a drive's root given as a folder belongs to the drive
    // tool, so the checks and the switch use the resolved copy.
    const ProgramOptions options = resolve_folder_target(given);
    check_targets(options);
    ui::ToolWindow* tool = nullptr;
    switch (options.target) {
        case ProgramOptions::Target::home:
            return new HomePage();
        case ProgramOptions::Target::folder: {
            auto* app = new ui::FolderIconApp(nullptr);
            app->_set_folder(options.folder);
            tool = app;
            break;
        }
        case ProgramOptions::Target::drive: {
            auto* app = new ui::DriveIconApp(nullptr);
            app->_choose_drive(options.drive);
            tool = app;
            break;
        }
    }
    // The tool was built without a parent, so there is no home window to go back to and this makes
    // one; HomePage shows itself in its constructor.
    tool->open_home = [] { new HomePage(); };
    if (options.picture) tool->_use_picture(*options.picture);
    return tool;
}

void report_usage_error(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    // Flushed before the box, which blocks until it is answered.
    std::fflush(stderr);
    MessageBoxW(nullptr, toolkit::widen(message).c_str(), L"Brisvale", MB_OK | MB_ICONERROR);
}

}  // namespace app
