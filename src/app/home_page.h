// The home window: the application's main window, with the two modes and, without administrator
// rights, the banner that restarts the program elevated.
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "toolkit/widget.h"

namespace ui {
class ToolWindow;
}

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
    // The banner's button; when no elevated copy starts, says so and the program goes on.
    void _restart_as_admin();
    // The close box: with a tool window open, that window closes first (once its job has ended)
    // and the home window after it.
    void _on_close();

private:
    void _build_ui();
    void _open_mode(const std::function<ui::ToolWindow*()>& make_tool);

    ui::ToolWindow* open_tool_ = nullptr;
    toolkit::Watch open_tool_alive_;
    bool close_after_tool_ = false;
};

inline constexpr const char* ADMIN_BANNER_MARK = "_is_admin_banner";

}  // namespace app
