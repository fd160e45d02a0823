/*
 * Builds the home window and runs the drive or folder tool from it. A button or a drop leads to
 * _open_mode, which hides this window, makes the tool and serves events in a nested wait until the
 * tool is gone; then the home window is shown again or closed. The pointer to the open tool, its
 * watch and the close flag are shared between that wait and _on_close, which may run during it.
 * The tick for Explorer's menu and the administrator banner reflect the system's state, read when
 * they are built or refreshed.
 */
#include "app/home_page.h"

#include "version.h"

#include "platform/os.h"
#include "toolkit/button.h"
#include "toolkit/check.h"
#include "toolkit/dialogs.h"
#include "toolkit/event_loop.h"
#include "toolkit/label.h"
#include "ui/drive_icon_app.h"
#include "ui/flat_btn.h"
#include "ui/folder_icon_app.h"
#include "winsvc/shell_menu.h"
#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace app {

using namespace ui;
using namespace toolkit::layout;

namespace {

constexpr const char* DRIVE_BODY =
    "Set custom icons for:\n"
    "• C:\\, D:\\, E:\\ drives\n"
    "• USB flash drives\n"
    "• External hard disks\n"
    "• Any removable media";

constexpr const char* FOLDER_BODY =
    "Set custom icons for:\n"
    "• Any folder on your PC\n"
    "• Documents, Downloads\n"
    "• Project folders\n"
    "• Auto-hide icon files";

// One mode panel of the mode row (rows 3.1 and 3.2 of the home window's table).
struct ModePanel {
    const char* title;
    Color title_colour;
    const char* body;
    const char* button;
    FlatBtnOptions button_options;
    std::function<void()> action;
    Edges gap;
};

// Both panels have a share of 1 in the row, and p.gap keeps them apart: the drive panel passes 10
// on its right and the folder panel 10 on its left.
void mode_panel(Frame* row, const ModePanel& p) {
    Frame* panel = Frame::create(
        row,
        {.bg = SURFACE, .pad = margin(20, 20), .place = {.align = Align::fill, .gap = p.gap, .share = 1}});
    Label::create(panel, {.text = p.title,
                          .fg = p.title_colour,
                          .font = bold_font(14),
                          .place = {.align = Align::start, .gap = below(10)}});
    Label::create(panel, {.text = p.body,
                          .fg = TEXT,
                          .font = font(10),
                          .justify = Justify::left,
                          .place = {.align = Align::start, .gap = below(15)}});
    flat_btn(panel, p.button, p.action, p.button_options)
        ->place({.align = Align::center, .gap = above(5) + below(5)});
}

}  // namespace

// Widgets are added in the order they are to appear, so the banner, when needed, comes after
// everything from _build_ui. The window is shown last, once its content and handlers are in place.
HomePage::HomePage()
    : Window({.title = "Brisvale  v" BRISVALE_VERSION_SHORT "  —  Windows " + winsvc::WIN_VER,
              .bg = BG,
              .pad = margin(28, 22),
              .quit_when_destroyed = true}) {
    _build_ui();
    if (!winsvc::is_admin()) _admin_banner();
    on_close = [this] { _on_close(); };
    accept_drops([this](const std::vector<std::string>& paths) { _on_drop(paths); });
    show();
}

void HomePage::_build_ui() {
    Label::create(this, {.text = "  Brisvale  v" BRISVALE_VERSION_SHORT,
                         .fg = ACCENT,
                         .font = bold_font(18),
                         .place = {.align = Align::start, .gap = below(4)}});

    Frame* info = Frame::create(
        this, {.bg = SURFACE, .pad = margin(12, 8), .place = {.align = Align::fill, .gap = below(20)}});
    Label::create(info, {.text = "Windows " + winsvc::WIN_VER + " • Choose your mode below",
                         .fg = GREEN,
                         .font = bold_font(10),
                         .place = {.align = Align::start}});

    Frame* modes = Frame::create(
        this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = above(10) + below(10)}});
    mode_panel(modes, {.title = "💾 CHANGE DRIVE ICON",
                       .title_colour = TEAL,
                       .body = DRIVE_BODY,
                       .button = "  Open Drive Icon Tool  ",
                       .button_options = {.accent = true, .font_size = 12, .bold = true},
                       .action = [this] { _open_drive_mode(); },
                       .gap = on_right(10)});
    mode_panel(modes, {.title = "📁 CHANGE FOLDER ICON",
                       .title_colour = PURPLE,
                       .body = FOLDER_BODY,
                       .button = "  Open Folder Icon Tool  ",
                       .button_options = {.accent = true, .color = PURPLE, .font_size = 12, .bold = true},
                       .action = [this] { _open_folder_mode(); },
                       .gap = on_left(10)});

    // The entry in Explorer's menu, ticked when it is there and starts this program.
    const winsvc::ShellMenuStatus menu = winsvc::shell_menu_status();
    // An entry that starts a copy of the program at another path leaves the box unticked; ticking
    // it then installs the entry for this copy's path.
    shell_menu_var.set(menu.installed > 0 && menu.program == os::module_path());
    CheckButton::create(this, {.text = "  Show in Explorer's right-click menu",
                               .variable = shell_menu_var,
                               .look = check_button_look(),
                               .on_toggle = [this] { _toggle_shell_menu(); },
                               .place = {.align = Align::start, .gap = below(4)}});

    Frame* features = Frame::create(this, {.bg = BG, .pad = margin(0, 10), .place = {.align = Align::fill}});
    Label::create(
        features,
        {.text = "✨ Features:", .fg = YELLOW, .font = bold_font(11), .place = {.align = Align::start}});
    Label::create(
        features,
        {.text = "• Drive icons  • Folder icons  • Crop editor  • Registry integration  • Instant refresh",
         .fg = SUBTEXT,
         .font = font(9),
         .place = {.align = Align::start}});
}

void HomePage::_admin_banner() {
    Frame* banner = Frame::create(this, {.bg = YELLOW,
                                         .axis = Axis::row,
                                         .pad = margin(10, 8),
                                         .place = {.align = Align::fill, .gap = above(10)}});
    // The mark is how _refresh_admin_banner finds the banner again among the window's children, as
    // no pointer to it is kept.
    banner->mark(ADMIN_BANNER_MARK);
    Label::create(banner, {.text = "  Not running as Administrator — Some features may fail!",
                           .fg = DARK_TEXT,
                           .font = bold_font(9)});
    Button::create(banner, {.text = "Restart as Admin",
                            .look = restart_button_look(),
                            .on_click = [this] { _restart_as_admin(); },
                            .place = {.at_end = true}});
}

void HomePage::_restart_as_admin() {
    // Returns only when the elevated copy did not start; otherwise this process has ended.
    const winsvc::NotRelaunched not_started = winsvc::relaunch_as_admin();
    // The length and limit are read for too_long alone; any other reason shares the second text.
    const std::string reason =
        not_started.why == winsvc::NotRelaunched::Why::too_long
            ? "its arguments would make a command line of " + winsvc::group_thousands(not_started.length) +
                  " characters, and Windows takes at most " + winsvc::group_thousands(not_started.limit) + "."
            : "the elevated start was declined or could not be made.";
    show_warning(this, "Restart as Admin",
                 "Brisvale was not restarted as administrator: " + reason +
                     "\n\nBrisvale goes on without administrator rights.");
}

void HomePage::_on_close() {
    // With no tool alive the window goes at once, and quit_when_destroyed ends the program's event
    // loop with it. The watch is asked rather than open_tool_, which can still point to a tool
    // already destroyed.
    if (!open_tool_alive_.alive()) return destroy();
    // Set before the tool is asked to close, because the tool may go at once or only after its
    // job. _open_mode reads the flag when its wait ends, and closes this window instead of showing
    // it again.
    close_after_tool_ = true;
    open_tool_->_on_close();
}

void HomePage::_refresh_admin_banner() {
    // Collected first and destroyed afterwards, so that the list of children is not changed while
    // it is being walked.
    std::vector<Widget*> banners;
    for (Widget* child : children())
        if (child->has_mark(ADMIN_BANNER_MARK)) banners.push_back(child);
    for (Widget* banner : banners) banner->destroy();
    // The rights are asked for again, and a new banner is added at the end, where the constructor
    // put the first one.
    if (!winsvc::is_admin()) _admin_banner();
    relayout();
}

// The tool gets this window as its parent, unlike a tool opened from the command line, which gets
// none.
void HomePage::_open_drive_mode() {
    _open_mode([this] { return new DriveIconApp(this); });
}
void HomePage::_open_folder_mode() {
    _open_mode([this] { return new FolderIconApp(this); });
}

void HomePage::_on_drop(const std::vector<std::string>& paths) {
    // An empty drop is refused here as well, so paths[0] below exists.
    if (paths.size() != 1) {
        show_error(
            this, "Error",
            "Cannot open image:\nDrop one picture at a time, not " + std::to_string(paths.size()) + ".");
        return;
    }
    const std::string path = paths[0];
    // The tool is filled inside the callback, after the home window is hidden and before the wait
    // starts. Whatever is not a folder goes to the tool as a picture, and judging it is left to
    // the tool.
    _open_mode([this, path] {
        auto* app = new FolderIconApp(this);
        if (os::is_folder(path)) {
            app->_set_folder(path);
        } else {
            app->_use_picture(path);
        }
        return app;
    });
}

void HomePage::_toggle_shell_menu() {
    try {
        // The variable already holds the state the click asked for: true means install, false
        // means remove.
        const bool installing = shell_menu_var.get();
        const winsvc::ShellMenuChange change =
            installing ? winsvc::install_shell_menu(os::module_path()) : winsvc::uninstall_shell_menu();
        // Another program's entry of the same name is left alone, and the box says what is ours.
        if (installing && change.entries == 0) shell_menu_var.set(false);
        if (!change.left_alone.empty()) {
            std::string text;
            for (const winsvc::ForeignShellMenuKey& other : change.left_alone)
                text += winsvc::shell_menu_left_alone(other) + "\n";
            // Installing with no entry written ends with "Nothing was installed."; in the other
            // cases, removal included, the foreign entries are listed and the rest are said to be
            // ours.
            show_warning(this, "Explorer's menu", text + (installing && change.entries == 0
                                                               ? "Nothing was installed."
                                                               : "The other entries are Brisvale's."));
        }
    } catch (const std::exception& e) {
        // When the change throws, the tick is flipped back to what it was before the click.
        shell_menu_var.set(!shell_menu_var.get());
        show_error(this, "Error", std::string("Explorer's menu could not be changed:\n") + e.what());
    }
}

// Returns only after the tool is gone, so the click or drop that called it is still in progress
// throughout. Other handlers of this window can run meanwhile, and the window itself can be
// destroyed.
void HomePage::_open_mode(const std::function<ToolWindow*()>& make_tool) {
    hide();
    ToolWindow* tool = make_tool();
    open_tool_ = tool;
    // Kept in the members as well, so that _on_close can reach the tool while this call waits.
    open_tool_alive_ = tool->watch();
    // Inside the event loop: every window and every posted task is served meanwhile.
    const Watch self = watch();
    // A local copy for the wait's condition, which is still evaluated when this window, and its
    // members with it, may be gone.
    const Watch tool_alive = open_tool_alive_;
    const bool go_on = wait_until([&] { return !tool_alive.alive(); });
    if (!self.alive()) return;  // destroyed meanwhile, with its tool
    open_tool_ = nullptr;
    // The posted close arrives at _on_close again, which now finds no living tool and destroys the
    // window.
    if (close_after_tool_) {
        // Closed from the queue, once the click that opened the tool is done with this window.
        PostMessageW(hwnd(), WM_CLOSE, 0, 0);
        return;
    }
    show();
    // A tool may have been open for long, so the banner is rebuilt from the current rights, unless
    // the wait reported that the program is not to go on.
    if (go_on) _refresh_admin_banner();
}

}  // namespace app
