#include "drive_icons/drive_icon_files.h"

#include "winsvc/shell_services.h"

namespace drive_icons {

void init_ico_store() {
    ICO_STORE = winsvc::expand_env("%ProgramData%\\DriveIcons");
}

std::string store_icon(const std::string& letter) {
    return ICO_STORE + "\\drive_" + letter + ".ico";
}

std::string store_icons_folder(const std::string& letter) {
    return ICO_STORE + "\\drive_" + letter + "_icons";
}

std::string desktop_ini_drive_root() {
    return "[.ShellClassInfo]\r\n"
           "IconResource=.icons\\drive_icon.ico,0\r\n"
           "IconFile=.icons\\drive_icon.ico\r\n"
           "IconIndex=0\r\n";
}

std::string desktop_ini_program_data(const std::string& reg_ico) {
    return "[.ShellClassInfo]\r\n"
           "IconResource=" +
           reg_ico +
           ",0\r\n"
           "IconFile=" +
           reg_ico +
           "\r\n"
           "IconIndex=0\r\n";
}

std::string autorun_inf() {
    return "[autorun]\r\n"
           "icon=.icons\\drive_icon.ico\r\n";
}

std::string dot_directory() {
    return "[Desktop Entry]\n"
           "Icon=.icons/drive_icon.png\n";
}

std::string xdg_volume_info(const std::string& name) {
    return "[Volume Info]\n"
           "Name=" +
           name +
           "\n"
           "Icon=.icons/drive_icon.png\n";
}

}  // namespace drive_icons
