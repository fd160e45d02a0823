#include "ui/folder_icon_app.h"

#include "folder_icons/folder_icon_pipelines.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "toolkit/dialogs.h"
#include "toolkit/entry.h"
#include "ui/flat_btn.h"
#include "ui/report_box.h"
#include "winsvc/folder_paths.h"
#include "winsvc/shell_services.h"

namespace ui {

using namespace layout;

FolderIconApp::FolderIconApp(Window* home)
    : ToolWindow(home, {.window_title = "Folder Icon Tool  —  Windows " + winsvc::WIN_VER,
                        .title = "  📁 Folder Icon Tool",
                        .title_colour = PURPLE,
                        .apply = "  ✅ APPLY ICON TO FOLDER  ",
                        .result_file = "folder_icon.png",
                        .colour_file = "folder_icon.ico",
                        .ready = "Image ready! Click Apply.",
                        .ready_status = "Image ready",
                        .failed = "Save failed: "}) {
    _build_ui();
    // A third share of the bottom row, the window's own.
    restart_btn = flat_btn(remove_btn->parent(), "  Restart Explorer  ",
                           [this] { _job_action([this] { _restart_explorer(); }); }, {.color = OVERLAY});
    restart_btn->place({.align = Align::fill, .gap = on_left(6), .share = 1});
    third_job_btn = restart_btn;
    show();
}

void FolderIconApp::_build_target_rows() {
    _sec("Step 2  —  Select folder");
    Frame* row =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = below(4)}});
    Entry::create(row, {.variable = folder_path,
                        .width_chars = 45,
                        .fg = TEXT,
                        .bg = SURFACE,
                        .place = {.gap = on_right(8)}});
    flat_btn(row, "Browse…", [this] { _browse_folder(); });
    folder_status = Label::create(this, {.fg = SUBTEXT,
                                         .font = font(8),
                                         .text_align = Align::start,
                                         .place = {.align = Align::fill, .gap = above(2)}});

    _sec("Step 3  —  Options & Apply");
    hide_chk = CheckButton::create(this, {.text = "  Hide icon files  (+H+S attributes)",
                                          .variable = hide_files_var,
                                          .look = check_button_look(),
                                          .place = {.align = Align::start, .gap = above(3) + below(10)}});
}

void FolderIconApp::_browse_folder() {
    const auto folder = ask_folder(this, "Select folder");
    if (folder) _set_folder(*folder);
}

void FolderIconApp::_set_folder(const std::string& folder) {
    folder_path.set(folder);
    _update_folder_status();
}

void FolderIconApp::_on_drop(const std::vector<std::string>& paths) {
    if (paths.size() == 1 && os::is_folder(paths[0])) return _set_folder(paths[0]);
    ToolWindow::_on_drop(paths);
}

void FolderIconApp::_update_folder_status() {
    // The status of the folder Windows takes the text for, and none for what is no folder.
    const winsvc::FolderPath folder = winsvc::resolve_folder(folder_path.get());
    if (folder.kind != winsvc::FolderPath::Kind::folder || !os::is_folder(folder.path)) {
        folder_status->set_text("");
        return;
    }
    const auto [icon, status] = folder_icons::get_folder_icon_status(folder.path);
    folder_status->set_text(status);
    folder_status->set_fg(icon ? Color(GREEN) : Color(SUBTEXT));
}

void FolderIconApp::_write_result(const icon_images::Image& result, const std::string& path) {
    icon_images::save_png(result, path);
}

bool FolderIconApp::_check_target() {
    // Typed, browsed or dropped (a drive dropped on the window is a folder to the shell), the text
    // is taken as Windows takes it; the box then shows the folder that the job names throughout.
    const std::string given = folder_path.get();
    const winsvc::FolderPath folder = winsvc::resolve_folder(given);
    using Kind = winsvc::FolderPath::Kind;
    if (!given.empty() && folder.kind != Kind::folder) {
        show_warning(this, "No Folder",
                     (folder.kind == Kind::drive_root
                          ? "'" + folder.path + "' is a drive's root, not a folder: use the drive tool for it"
                          : folder.message) +
                         ".");
        return false;
    }
    if (given.empty() || !os::is_folder(folder.path)) {
        show_warning(this, "No Folder", "Please select a valid folder.");
        return false;
    }
    if (folder.path != given) folder_path.set(folder.path);
    return true;
}

void FolderIconApp::_apply() {
    if (!_check_ready()) return;
    _run_pipeline(folder_icons::apply_folder_icon_pipeline, folder_path.get(), *_ico, hide_files_var.get());
}

void FolderIconApp::_remove_icon() {
    if (!_check_target()) return;
    const std::string folder = folder_path.get();
    if (!ask_yes_no(this, "Remove Icon", "Remove custom icon from this folder?\n" + folder)) return;
    _run_removal(folder_icons::remove_folder_icon_pipeline, folder);
}

void FolderIconApp::_restart_explorer() {
    if (!ask_yes_no(this, "Restart Explorer",
                    "Explorer will be asked to close and will come back with its windows.\n"
                    "Only needed when a folder still shows its old icon. Restart it now?"))
        return;
    _run_pipeline(folder_icons::restart_explorer_pipeline);
}

void FolderIconApp::_diagnostics() {
    if (!_check_target()) return;
    show_report(this, "Diagnostics", folder_icons::folder_diagnostics(folder_path.get()));
}

}  // namespace ui
