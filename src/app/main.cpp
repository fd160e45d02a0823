// The program's entry and its start-up sequence.
#ifdef _WIN32

#include <windows.h>

#include "app/first_window.h"
#include "app/gathering_window.h"
#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "platform/os.h"
#include "toolkit/event_loop.h"
#include "ui/job_window.h"
#include "winsvc/shell_services.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // 1. The image library is WIC, part of Windows: there is nothing to look for or install.
    // 2. This is the Windows build; other builds stop at the platform check below.
    // 3. The values fixed at start.
    winsvc::init_win_ver();
    drive_icons::init_ico_store();
    folder_icons::init_folder_icon_store();
    // 4. The first window (the home window, unless the command line names a folder or a drive) and
    // the event loop on this, the UI thread, until that window closes; none when the folder went to
    // the window of another brisvale.exe started for the same right-click.
    toolkit::init();
    try {
        std::vector<std::string> args = os::command_line_words();
        if (!args.empty()) args.erase(args.begin());
        if (!app::open_or_hand_over(app::parse_program_options(args))) ExitProcess(0);
    } catch (const app::UsageError& e) {
        app::report_usage_error(e.what());
        ExitProcess(2);
    } catch (const toolkit::WindowError& e) {
        toolkit::fatal_error(e.what());
    }
    const int status = toolkit::run();
    // The windows put off their close until their jobs end; a worker can still be finishing (or
    // run on after a window that went some other way): it is never cut off halfway.
    ui::wait_for_workers();
    ExitProcess(static_cast<UINT>(status));
}

#else

#include <cstdio>

int main() {
    std::puts("Windows only.");
    return 1;
}

#endif
