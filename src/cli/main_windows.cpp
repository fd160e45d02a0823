// The entry of brisvale-cli.exe: UTF-8 in and out, the start-up values, then the command.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "platform/win32/text.h"
#include "winsvc/shell_services.h"

namespace {

// The console belongs to the user's shell: its code page is ours to borrow while we write, and to
// give back however we end (a return, an exception, Ctrl+C or the window closing).
UINT user_code_page = 0;

void restore_code_page() {
    if (user_code_page) SetConsoleOutputCP(user_code_page);
}

BOOL WINAPI on_console_event(DWORD) {
    restore_code_page();
    return FALSE;  // and let the default handling end the process
}

struct BorrowedCodePage {
    BorrowedCodePage() {
        user_code_page = GetConsoleOutputCP();  // 0 without a console: nothing to borrow
        if (!user_code_page) return;
        SetConsoleCtrlHandler(on_console_event, TRUE);
        SetConsoleOutputCP(CP_UTF8);
    }
    ~BorrowedCodePage() { restore_code_page(); }
    BorrowedCodePage(const BorrowedCodePage&) = delete;
    BorrowedCodePage& operator=(const BorrowedCodePage&) = delete;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Every text is UTF-8; the console shows it as such, and a redirect gets it unchanged.
    const BorrowedCodePage utf8;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(os::win32::narrow(argv[i]));  // a name Windows gave, unit for unit

    winsvc::init_win_ver();
    drive_icons::init_ico_store();
    folder_icons::init_folder_icon_store();
    int status = 1;
    try {
        status = cli::run(args, std::cout, std::cerr);
    } catch (...) {
        // cli::run reports its own failures; whatever escapes it still gives the console back.
        std::cerr << "brisvale-cli: an unexpected failure\n";
    }
    std::cout.flush();
    std::cerr.flush();
    return status;
}
