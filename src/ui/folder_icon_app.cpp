/*
 * Takes one folder or a list of them, typed, browsed or dropped, and runs the icon jobs on that
 * choice. With one folder the entry's text is itself the target; with several, the targets are in
 * `folders` and the entry only shows a read-only summary, with the full paths in a tooltip.
 * _set_folder and _set_folders move between these two states, and _leave_list ends a list. Before
 * applying, removing or diagnosing, the targets are checked and replaced by the paths as Windows
 * resolves them, so that questions and jobs name the same folders.
 */
#include "ui/folder_icon_app.h"

#include <commctrl.h>

#include <algorithm>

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
#include "winsvc/sync_clients.h"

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
    // Comes first because the restart button is placed in the row that holds remove_btn.
    _build_ui();
    // A third share of the bottom row, the window's own.
    restart_btn = flat_btn(remove_btn->parent(), "  Restart Explorer  ",
                           [this] { _job_action([this] { _restart_explorer(); }); }, {.color = OVERLAY});
    restart_btn->place({.align = Align::fill, .gap = on_left(6), .share = 1});
    third_job_btn = restart_btn;
    // Shown only now, so that the restart button is there from the start.
    show();
}

void FolderIconApp::_build_target_rows() {
    _sec("Step 2  —  Select folder");
    Frame* row =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = below(4)}});
    folder_entry = Entry::create(row, {.variable = folder_path,
                                       .width_chars = 45,
                                       .fg = TEXT,
                                       .bg = SURFACE,
                                       .place = {.gap = on_right(8)}});
    flat_btn(row, "Browse…", [this] { _browse_folder(); });
    // Any other text in the entry (typed, or set for one folder) ends the list.
    typed_ = folder_path.subscribe([this](const std::string& text) {
        // The summary that _set_folders writes to the entry equals summary_ and so leaves the list
        // alone.
        if (several_folders() && text != summary_) _leave_list();
    });
    // Owned by this window, so Windows destroys it together with the window. TTS_NOPREFIX keeps an
    // ampersand in a folder's name, as in "R&B", from being dropped.
    tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    // Without a tooltip window the rest still works: _set_tip and folders_tip_text test tips_ as
    // well.
    if (tips_) {
        // Several lines, one path each.
        SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 900);
        // The tool is the edit control inside the entry, identified by the pair hwnd and uId.
        // _set_tip and folders_tip_text must fill in the same pair to reach it. TTF_SUBCLASS lets
        // the tooltip follow the mouse over the edit control without messages being relayed to it.
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = folder_entry->hwnd();
        tool.uId = reinterpret_cast<UINT_PTR>(folder_entry->edit());
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    folder_status = Label::create(this, {.fg = SUBTEXT,
                                         .font = font(8),
                                         .text_align = Align::start,
                                         .place = {.align = Align::fill, .gap = above(2)}});

    _sec("Step 3  —  Options & Apply");
    hide_chk = CheckButton::create(this, {.text = "  Hide icon files  (+H+S attributes)",
                                          .variable = hide_files_var,
                                          .look = check_button_look(),
                                          .place = {.align = Align::start, .gap = above(3)}});
    inside_chk = CheckButton::create(this, {.text = "  Keep the icon inside the folder  (moves and syncs with it)",
                                            .variable = inside_var,
                                            .look = check_button_look(),
                                            .place = {.align = Align::start, .gap = above(3)}});
    own_picture_chk = CheckButton::create(
        this, {.text = "  Use each folder's own picture  (folder.jpg, cover.jpg, …)",
               .variable = own_picture_var,
               .look = check_button_look(),
               .on_toggle =
                   [this] {
                       // Nothing else is needed before Apply then.
                       if (own_picture_var.get()) {
                           // With this box ticked _apply checks only the target and asks for no
                           // framed picture, so Apply can be the next step at once.
                           set_default_button(apply_btn);
                           status_v.set("Each folder's own picture: folder.jpg, cover.jpg, front.jpg, "
                                        "album.jpg, folder.png or cover.png");
                       }
                   },
               .place = {.align = Align::start, .gap = above(3) + below(10)}});
}

void FolderIconApp::_browse_folder() {
    const std::vector<std::string> chosen = ask_folders(this, "Select folder");
    // An empty answer leaves the present choice as it is. _set_folders must not get an empty list:
    // it would lock the entry on the text "0 folders: ".
    if (!chosen.empty()) _set_folders(chosen);
}

void FolderIconApp::_set_folder(const std::string& folder) {
    // The list must end before the new text is set; this also makes the entry editable again.
    _leave_list();
    folder_path.set(folder);
    _default_place();
    _update_folder_status();
}

// Overwrites inside_var with a suggestion for the current targets, so it belongs after a new
// choice. A caller that wants to keep the user's own tick has to save and restore it, as
// _check_target does.
void FolderIconApp::_default_place() {
    // A folder that a sync client keeps synced is suggested the place inside it too.
    const std::vector<std::string> chosen = _targets();
    // Read once here and used for all the folders in the loop.
    const std::vector<winsvc::SyncRoot> roots = winsvc::sync_roots();
    // One folder that calls for it is enough, because the single check box applies to the whole
    // list.
    inside_var.set(std::any_of(chosen.begin(), chosen.end(), [&](const std::string& folder) {
        return folder_icons::inside_by_default(folder) || winsvc::sync_client_of(folder, roots);
    }));
}

// For a single folder this is a list of one, holding the entry's text as it stands, unresolved and
// possibly empty.
std::vector<std::string> FolderIconApp::_targets() const {
    return several_folders() ? folders : std::vector<std::string>{folder_path.get()};
}

namespace {

std::string name_of(const std::string& path) {
    // Separators at the end are cut first, or the name after the last one would be empty.
    // "C:\Music\Album A\" gives "Album A", and "D:\" gives "D:".
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
    const auto slash = trimmed.find_last_of("\\/");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// "3 folders: Album A, Album B, …": the names that fit in about the entry's width.
std::string summary_of(const std::vector<std::string>& folders) {
    // Compared with size(), which counts bytes, so names with letters outside ASCII use up the
    // room sooner.
    constexpr std::size_t FITS = 56;
    std::string text = std::to_string(folders.size()) + " folders: ";
    // The first name is taken whatever its length. With three names of 20 letters, the text is 11
    // long at first and 33 after the first name and its comma; 33 + 20 + 5 is 58, over 56, so the
    // result ends in "…" there. Were the second name the last, 53 would fit.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string name = name_of(folders[i]);
        const bool last = i + 1 == folders.size();
        // Room is kept for ", …" unless this is the last name.
        if (i > 0 && text.size() + name.size() + (last ? 0 : 5) > FITS) return text + "…";
        text += name;
        if (!last) text += ", ";
    }
    return text;
}

}  // namespace

void FolderIconApp::_set_folders(const std::vector<std::string>& chosen) {
    // A single path is not kept as a list, so its entry stays editable and shows the path itself.
    if (chosen.size() == 1) return _set_folder(chosen[0]);
    folders = chosen;
    // Both `folders` and summary_ must be up to date before folder_path is set: the subscriber in
    // _build_target_rows compares the new text with summary_ and would end the list on a mismatch.
    summary_ = summary_of(folders);
    folder_path.set(summary_);
    // The text is now a summary and not a path, so it must not be edited as one.
    folder_entry->set_read_only(true);
    std::string tip;
    for (const std::string& folder : folders) tip += (tip.empty() ? "" : "\n") + folder;
    _set_tip(tip);
    // Works on _targets(), so it has to follow the assignment of `folders`.
    _default_place();
    _update_folder_status();
}

void FolderIconApp::add_folders(const std::vector<std::string>& more) {
    // The present choice comes first, so a single folder in the entry becomes the first of the new
    // list. Repeated folders are kept.
    std::vector<std::string> all = _targets();
    all.insert(all.end(), more.begin(), more.end());
    _set_folders(all);
}

void FolderIconApp::_leave_list() {
    // Makes the call harmless when there is no list, as when _set_folder replaces one folder by
    // another.
    if (folders.empty()) return;
    // folder_path is left alone on purpose: the subscriber calls this when a new text has just
    // arrived, and _set_folder sets the text right afterwards.
    folders.clear();
    summary_.clear();
    folder_entry->set_read_only(false);
    _set_tip("");
}

void FolderIconApp::_set_tip(const std::string& text) {
    if (!tips_) return;
    // A named string, because the tool structure holds only a pointer into it, which must stay
    // valid until SendMessageW has returned.
    std::wstring wide = widen(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = folder_entry->hwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(folder_entry->edit());
    tool.lpszText = wide.data();
    SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Reads the text back from the tooltip control instead of building it again from `folders`, so it
// tells what the control really holds.
std::string FolderIconApp::folders_tip_text() const {
    if (!tips_) return "";
    // Room for 4096 wide characters with the closing null; the size goes along with the message as
    // the limit.
    wchar_t text[4096] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = folder_entry->hwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(folder_entry->edit());
    tool.lpszText = text;
    SendMessageW(tips_, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
    return narrow(text);
}

void FolderIconApp::_on_drop(const std::vector<std::string>& paths) {
    // Three cases follow from this count. If all paths are folders, they replace the present
    // choice. Two folders and one picture give 2 of 3, which is refused and changes nothing. With
    // no folder among them, the base class handles the drop.
    const auto dropped_folders = std::count_if(paths.begin(), paths.end(), os::is_folder);
    if (!paths.empty() && dropped_folders == static_cast<std::ptrdiff_t>(paths.size()))
        return _set_folders(paths);
    if (dropped_folders > 0) return _refuse_drop("Drop pictures or folders, not both.");
    ToolWindow::_on_drop(paths);
}

void FolderIconApp::_update_folder_status() {
    if (several_folders()) {
        // How many of them have an icon; green when any has.
        const auto with_icon = std::count_if(folders.begin(), folders.end(), [](const std::string& folder) {
            // Each path is resolved before it is looked at; one that does not lead to an existing
            // folder counts as having no icon.
            const winsvc::FolderPath resolved = winsvc::resolve_folder(folder);
            return resolved.kind == winsvc::FolderPath::Kind::folder && os::is_folder(resolved.path) &&
                   folder_icons::get_folder_icon_status(resolved.path).first.has_value();
        });
        // For three folders of which one has an icon this reads "3 folders  —  1 has a custom
        // icon"; for none or two it says "have".
        folder_status->set_text(std::to_string(folders.size()) + " folders  —  " + std::to_string(with_icon) +
                                (with_icon == 1 ? " has" : " have") + " a custom icon");
        folder_status->set_fg(with_icon ? Color(GREEN) : Color(SUBTEXT));
        return;
    }
    // The status of the folder Windows takes the text for, and none for what is no folder.
    const winsvc::FolderPath folder = winsvc::resolve_folder(folder_path.get());
    if (folder.kind != winsvc::FolderPath::Kind::folder || !os::is_folder(folder.path)) {
        // The line is only cleared, without a message; the reason is given by _check_target once a
        // job is asked for.
        folder_status->set_text("");
        return;
    }
    const auto [icon, status] = folder_icons::get_folder_icon_status(folder.path);
    folder_status->set_text(status);
    folder_status->set_fg(icon ? Color(GREEN) : Color(SUBTEXT));
}

void FolderIconApp::_write_result(const icon_images::Image& result, const std::string& path) {
    // A PNG, in keeping with the result_file name given to the base class; the drive window writes
    // an icon file at this step.
    icon_images::save_png(result, path);
}

namespace {

// Why the text is no folder to work on, taken as Windows takes it; nothing when it is one, which
// `resolved` then holds.
std::optional<std::string> no_folder(const std::string& given, std::string& resolved) {
    const winsvc::FolderPath folder = winsvc::resolve_folder(given);
    using Kind = winsvc::FolderPath::Kind;
    // Empty text skips this branch and gets the plain request to select a folder. "D:\" resolves
    // to a drive's root and is sent to the drive tool; for other kinds the resolver's own message
    // is used.
    if (!given.empty() && folder.kind != Kind::folder)
        return (folder.kind == Kind::drive_root
                    ? "'" + folder.path + "' is a drive's root, not a folder: use the drive tool for it"
                    : folder.message) +
               ".";
    // Also catches a path that resolves as a folder but does not exist. _check_target compares
    // this sentence word for word to put the folder's name in its place, so the two texts must be
    // changed together.
    if (given.empty() || !os::is_folder(folder.path)) return "Please select a valid folder.";
    // Written only on success; on a refusal the caller's string stays as it was.
    resolved = folder.path;
    return std::nullopt;
}

}  // namespace

bool FolderIconApp::_check_target() {
    // Typed, browsed or dropped (a drive dropped on the window is a folder to the shell), the text
    // is taken as Windows takes it; the box then shows the folder that the job names throughout.
    if (several_folders()) {
        // The resolved paths are collected apart from `folders`, at the same indices. The first
        // bad one returns with the list unchanged, so it is never half replaced.
        std::vector<std::string> resolved(folders.size());
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (const auto why = no_folder(folders[i], resolved[i])) {
                // The generic text would not say which one.
                show_warning(
                    this, "No Folder",
                    *why == "Please select a valid folder." ? "'" + folders[i] + "' is not a folder." : *why);
                return false;
            }
        }
        if (resolved != folders) {
            // The same folders, spelt as Windows takes them: the user's choice of place stays.
            const bool inside = inside_var.get();
            // This runs _default_place, which overwrites inside_var; hence the saved value is put
            // back on the next line.
            _set_folders(resolved);
            inside_var.set(inside);
        }
        return true;
    }
    const std::string given = folder_path.get();
    std::string resolved;
    if (const auto why = no_folder(given, resolved)) {
        show_warning(this, "No Folder", *why);
        return false;
    }
    // Set directly and not through _set_folder, which would suggest the place anew and lose the
    // user's tick.
    if (resolved != given) folder_path.set(resolved);
    return true;
}

void FolderIconApp::_apply() {
    // With each folder's own picture only the targets matter. Otherwise _check_ready has to
    // succeed, and the uses of *_ico below rely on that.
    if (own_picture_var.get() ? !_check_target() : !_check_ready()) return;
    const folder_icons::FolderIconOptions options{.hide_files = hide_files_var.get(), .inside = inside_var.get()};
    // Comes before the other two because the box wins even when a framed picture is ready. This
    // pipeline takes a list, so _targets() serves one folder and several alike.
    if (own_picture_var.get())
        return _run_pipeline(folder_icons::apply_folder_covers_pipeline, _targets(), options);
    if (several_folders())
        return _run_pipeline(folder_icons::apply_folder_icon_batch_pipeline, folders, *_ico, options);
    _run_pipeline(folder_icons::apply_folder_icon_pipeline, folder_path.get(), *_ico, options);
}

void FolderIconApp::_remove_icon() {
    // Runs before the question, so that the question shows the resolved paths the job will use.
    if (!_check_target()) return;
    if (several_folders()) {
        // The question names the first few; a long list would not fit the box.
        constexpr std::size_t NAMED = 8;
        std::string text = "Remove custom icon from these " + std::to_string(folders.size()) + " folders?";
        // With 10 folders, eight are named and the last line says "… and 2 more"; with exactly 8
        // all are named and that line is left out.
        for (std::size_t i = 0; i < std::min(folders.size(), NAMED); ++i) text += "\n" + folders[i];
        if (folders.size() > NAMED) text += "\n… and " + std::to_string(folders.size() - NAMED) + " more";
        if (!ask_yes_no(this, "Remove Icon", text)) return;
        return _run_removal(folder_icons::remove_folder_icon_batch_pipeline, folders);
    }
    const std::string folder = folder_path.get();
    if (!ask_yes_no(this, "Remove Icon", "Remove custom icon from this folder?\n" + folder)) return;
    _run_removal(folder_icons::remove_folder_icon_pipeline, folder);
}

// Needs neither a folder nor a picture, so nothing is checked before the question.
void FolderIconApp::_restart_explorer() {
    if (!ask_yes_no(this, "Restart Explorer",
                    "Explorer will be asked to close and will come back with its windows.\n"
                    "Only needed when a folder still shows its old icon. Restart it now?"))
        return;
    _run_pipeline(folder_icons::restart_explorer_pipeline);
}

void FolderIconApp::_diagnostics() {
    if (!_check_target()) return;
    if (!several_folders())
        return show_report(this, "Diagnostics", folder_icons::folder_diagnostics(folder_path.get()));
    // The folders' reports are joined in list order with a blank line between them, and one box
    // shows the whole.
    std::string report;
    for (const std::string& folder : folders)
        report += (report.empty() ? "" : "\n\n") + folder_icons::folder_diagnostics(folder);
    show_report(this, "Diagnostics", report);
}

}  // namespace ui
