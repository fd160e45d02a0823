// The home window: the application's main window, with the two modes and, without administrator
// rights, the banner that restarts the program elevated.
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "toolkit/widget.h"

namespace app {

class HomePage : public toolkit::Window {
public:
    // Builds and shows the home window.
    HomePage();

    void _open_drive_mode();
    void _open_folder_mode();
    // A picture dropped on the home window opens the folder tool with it; a folder, on that folder.
    void _on_drop(const std::vector<std::string>& paths);
    // The check button that puts the entry in Explorer's right-click menu or takes it out.
    void _toggle_shell_menu();
    toolkit::BoolVar shell_menu_var;
    void _admin_banner();
    void _refresh_admin_banner();

private:
    void _build_ui();
    void _open_mode(const std::function<toolkit::Window*()>& make_tool);
};

inline constexpr const char* ADMIN_BANNER_MARK = "_is_admin_banner";

}  // namespace app
