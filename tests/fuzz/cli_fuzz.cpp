// brisvale-cli's arguments, each ended by a zero byte, run against a small simulated machine: a
// removable drive, a folder and a picture. Whatever the words, a command ends with one of the three
// exit statuses, and a usage error says so on the error stream and does nothing.
#include <sstream>

#include "cli/cli.h"
#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "harness.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "winsvc/shell_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::reset();
    sim::set_admin(true);
    winsvc::init_win_ver();
    os::create_folders("C:\\ProgramData");
    drive_icons::init_ico_store();
    folder_icons::init_folder_icon_store();
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    os::create_folders("E:\\My Photos");
    icon_images::save_png(icon_images::Image(8, 8, {220, 40, 40, 255}), "E:\\logo.png");
    sim::clear_calls();

    const std::vector<std::string> args = fuzz::arguments(data, size);
    std::ostringstream out, err;
    const int status = cli::run(args, out, err);
    if (status != cli::EXIT_OK && status != cli::EXIT_FAILED && status != cli::EXIT_USAGE)
        fuzz::broken("exit status " + std::to_string(status));
    if (status == cli::EXIT_USAGE) {
        if (!err.str().starts_with("brisvale-cli: ")) fuzz::broken("a usage error without its message");
        for (const char* change : {"RegSetValueExW", "RegDeleteKeyW", "DeviceIoControl"})
            if (!sim::calls(change).empty()) fuzz::broken(std::string("a usage error that called ") + change);
    }
    return 0;
}
