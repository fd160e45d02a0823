// The entry of brisvale-cli.exe: UTF-8 in and out, the start-up values, then the command.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "winsvc/shell_services.h"

namespace {

std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Every text is UTF-8; the console shows it as such, and a redirect gets it unchanged.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));

    winsvc::init_win_ver();
    drive_icons::init_ico_store();
    folder_icons::init_folder_icon_store();
    return cli::run(args, std::cout, std::cerr);
}
