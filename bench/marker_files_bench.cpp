// Times the folder icon store's readers and its rewriter on a desktop.ini of about 1 MB, against the
// simulated Windows: the kind of file a broken tool or a hostile folder can leave, far above the few
// hundred bytes of a real one. A benchmark, not a test: it asserts nothing.
//
// The file repeats a section with an icon entry that has no ",0" after its path, and commas and a
// bracket inside a value; it ends with an entry that has one: the shapes that once made each reader go over the
// rest of the text again for every line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "folder_icons/folder_icon_store.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "winsvc/shell_services.h"

namespace {

const std::string FOLDER = "D:\\Big", INI = FOLDER + "\\desktop.ini";

std::string large_ini(std::size_t size) {
    const std::string block =
        "[.ShellClassInfo]\r\nIconResource=D:\\Pics[1]\\logo.ico\r\nInfoTip=a [bracketed], listed, tip\r\n"
        "[ViewState]\r\nMode=\r\nFolderType=Pictures\r\n";
    const std::string last = "[.ShellClassInfo]\r\nIconResource=D:\\Pics\\last.ico,0\r\n";
    std::string text;
    while (text.size() + block.size() + last.size() <= size) text += block;
    return text + last;
}

// The median of five runs, each on a fresh copy of the file.
double median_seconds(const std::string& text, const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        if (os::is_file(INI)) sim::set_attributes(INI, 0);  // a hidden file cannot be written over
        os::write_file(INI, text);
        const auto start = std::chrono::steady_clock::now();
        work();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main() {
    sim::reset();
    sim::set_admin(true);
    winsvc::init_win_ver();
    os::create_folders("C:\\ProgramData");
    folder_icons::init_folder_icon_store();
    sim::add_drive({.letter = 'D', .type = 3, .file_system = "NTFS"});
    os::create_folders(FOLDER);

    const std::string text = large_ini(1'000'000);
    std::printf("desktop.ini of %zu bytes; median seconds of 5 runs\n", text.size());
    const std::pair<const char*, std::function<void()>> work[] = {
        {"find_icon_resource", [&] { folder_icons::find_icon_resource({text, winsvc::TextEncoding::ansi}); }},
        {"get_folder_icon_status", [] { folder_icons::get_folder_icon_status(FOLDER); }},
        {"remove_folder_icon", [] { folder_icons::remove_folder_icon(FOLDER); }},
    };
    for (const auto& [name, run] : work) std::printf("%-24s %10.6f\n", name, median_seconds(text, run));
}
