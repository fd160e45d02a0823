// The home window: the application's main window, with the two modes and, without administrator
// rights, the banner that restarts the program elevated.
#pragma once

#include <functional>

#include "toolkit/widget.h"

namespace app {

class HomePage;

// Makes a mode's tool window, with the home window as its parent. Until a mode has its tool
// window, its button does nothing.
using ToolFactory = std::function<toolkit::Window*(HomePage& home)>;
struct HomeModes {
    ToolFactory drive{};
    ToolFactory folder{};
};

class HomePage : public toolkit::Window {
public:
    using ToolFactory = app::ToolFactory;
    using Modes = HomeModes;

    // Builds and shows the home window.
    explicit HomePage(Modes modes = {});

    void _open_drive_mode();
    void _open_folder_mode();
    void _admin_banner();
    void _refresh_admin_banner();

private:
    void _build_ui();
    void _open_mode(const ToolFactory& make_tool);
    Modes modes_;
};

inline constexpr const char* ADMIN_BANNER_MARK = "_is_admin_banner";

}  // namespace app
