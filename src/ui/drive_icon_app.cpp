/*
 * Lets the user pick a drive and starts the icon jobs on it. The entries of _drives and the rows
 * of the drop-down are filled together in _refresh_drives and matched by index, so a row number is
 * enough to find its drive. Each change of row runs through _on_drive, which brings the icon line,
 * the warning and the eject box into step with the drive. The jobs read the choice back through
 * _get_drive, ask the user where a question is due, and start through the base class's runners.
 */
#include "ui/drive_icon_app.h"

#include "drive_icons/apply_drive_icon.h"
#include "drive_icons/drive_diagnostics.h"
#include "drive_icons/remove_drive_icon.h"
#include "icon_images/coloured_icon.h"
#include "icon_images/ico.h"
#include "toolkit/dialogs.h"
#include "ui/flat_btn.h"
#include "ui/report_box.h"
#include "version.h"
#include "winsvc/shell_services.h"

namespace ui {

using namespace layout;

DriveIconApp::DriveIconApp(Window* home)
    : ToolWindow(home, {.window_title = "Drive Icon Tool  —  Windows " + winsvc::WIN_VER +
                                        "  (v" BRISVALE_VERSION_SHORT ")",
                        .title = "  💾 Drive Icon Tool",
                        .title_colour = TEAL,
                        .apply = "  ✅ APPLY ICON TO DRIVE  ",
                        .result_file = "drive_icon.ico",
                        .colour_file = "drive_icon.ico",
                        .ready = "Icon ready! Click Apply.",
                        .ready_status = "Icon ready",
                        .failed = "Convert failed: "}) {
    // This has to run here and not in the base constructor: there a virtual call would not reach
    // this class's _build_target_rows, and the null initialisers of combo and the labels would run
    // afterwards. _refresh_drives then needs those controls to exist.
    _build_ui();
    _refresh_drives();
    // Shown last, so that the window appears with its list and lines already filled.
    show();
}

void DriveIconApp::_build_target_rows() {
    _sec("Step 2  —  Select drive");
    // One grid row of three cells: caption, list, button.
    Frame* row =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = below(4)}});
    Label::create(row,
                  {.text = "Drive:", .fg = TEXT, .font = font(10), .place = {.gap = above(5) + below(5)}});
    combo = DropDown::create(row, {.width_chars = 32,
                                   .variable = drive_var,
                                   .field_bg = SURFACE,
                                   .fg = TEXT,
                                   .select_bg = SURFACE,
                                   .select_fg = TEXT,
                                   .marked_bg = OVERLAY,
                                   .place = {.gap = on_both_sides(8)}});
    // This covers a choice made in the list. Code that sets the row itself, as _refresh_drives and
    // _choose_drive do, calls _on_drive explicitly.
    combo->on_select = [this] { _on_drive(); };
    flat_btn(row, "Refresh", [this] { _refresh_drives(); });
    cur_ico_l = Label::create(this, {.fg = SUBTEXT,
                                     .font = font(8),
                                     .text_align = Align::start,
                                     // A long icon path must not widen the window.
                                     .elide = true,
                                     .place = {.align = Align::fill, .gap = below(2)}});
    warn_l = Label::create(this, {.fg = ORANGE,
                                  .font = bold_font(9),
                                  .text_align = Align::start,
                                  .place = {.align = Align::fill, .gap = below(4)}});

    _sec("Step 3  —  Options & Apply");
    // Starts disabled and stays so until _on_drive meets a drive of type DRIVE_REMOVABLE.
    eject_chk = CheckButton::create(this, {.text = "  Auto Eject after Apply  (USB / External HDD)",
                                           .variable = eject_var,
                                           .look = check_button_look(),
                                           .enabled = false,
                                           .place = {.align = Align::start, .gap = above(3) + below(10)}});
}

// Replaces _drives and the rows in one go, which keeps their indices matched; changing one without
// the other would make _get_drive return the wrong drive.
void DriveIconApp::_refresh_drives() {
    _drives = winsvc::get_drives();
    std::vector<std::string> shown;
    for (const winsvc::DriveInfo& d : _drives) shown.push_back(winsvc::drive_display_string(d));
    combo->set_values(std::move(shown));
    if (_drives.empty()) return;  // the field and the lines below keep what they showed
    // The first drive that is not a system drive is preselected. With C: (system), D: and E: the
    // loop stops at 1, which is D:. If all are system drives, row 0 stays chosen.
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < _drives.size(); ++i) {
        if (!_drives[i].is_system) {
            chosen = i;
            break;
        }
    }
    combo->set_current(static_cast<int>(chosen));
    _on_drive();
}

// Returns a copy, so the result stays valid when a later refresh replaces _drives. A row number
// outside the list, negative ones included, gives no drive.
std::optional<winsvc::DriveInfo> DriveIconApp::_get_drive() const {
    const int index = combo->current();
    if (index < 0 || index >= static_cast<int>(_drives.size())) return std::nullopt;
    return _drives[static_cast<std::size_t>(index)];
}

// Searches the list as last filled, without reading the drives again. The letter must be spelt
// exactly as in DriveInfo; without a match the present choice stays.
bool DriveIconApp::_choose_drive(const std::string& letter) {
    for (std::size_t i = 0; i < _drives.size(); ++i) {
        if (_drives[i].letter == letter) {
            combo->set_current(static_cast<int>(i));
            _on_drive();
            return true;
        }
    }
    return false;
}

void DriveIconApp::_on_drive() {
    const auto drive = _get_drive();
    if (!drive) return;
    const std::string volume_label = winsvc::get_drive_label(drive->path);
    const auto cur = winsvc::reg_get_drive_icon(drive->path);
    // An icon entry that exists but is empty counts as no custom icon.
    cur_ico_l->set_text(cur && !cur->empty()
                            ? "Current icon: " + *cur + "  |  Volume label: '" + volume_label + "'"
                            : "No custom icon. Volume label: '" + volume_label + "'");
    warn_l->set_text(drive->is_system ? "  System Drive — Restart PC manually to fully apply icon." : "");
    if (drive->type == DRIVE_REMOVABLE) {
        eject_chk->set_enabled(true);
    } else {
        // The tick is cleared as well as disabled because _apply reads eject_var, not the state of
        // the control. A tick left over from a removable drive would otherwise carry over to this
        // one.
        eject_var.set(false);
        eject_chk->set_enabled(false);
    }
}

void DriveIconApp::_write_result(const icon_images::Image& result, const std::string& path) {
    icon_images::image_to_ico(result, path);
}

// Tests only that a row is chosen; the drive itself is not probed.
bool DriveIconApp::_check_target() {
    if (!_get_drive()) {
        show_warning(this, "No Drive", "Please select a drive.");
        return false;
    }
    return true;
}

// When no drive is chosen, _check_target has already told the user, so the empty result needs no
// second message.
std::optional<os::StockIcon> DriveIconApp::_stock_icon() {
    if (!_check_target()) return std::nullopt;
    return icon_images::drive_stock_icon(_get_drive()->type);
}

void DriveIconApp::_apply() {
    // The dereferences of _get_drive() and _ico below rest on this check having succeeded.
    if (!_check_ready()) return;
    // One copy serves both the question and the job, so they name the same drive whatever happens
    // to the list meanwhile.
    const winsvc::DriveInfo drive = *_get_drive();
    // What the box says at the click is what the question asks and what the job does.
    const bool eject = eject_var.get();
    // A system drive gets its own question whether or not eject is ticked. Any other drive is
    // asked about only when it will be ejected; without eject the job starts at once.
    if (drive.is_system) {
        if (!ask_yes_no(this, "System Drive",
                        "Apply icon to SYSTEM drive " + drive.path +
                            "?\n\nExplorer will restart briefly.\nYou need to restart PC manually for full "
                            "effect.\n\nContinue?",
                        true))
            return;
    } else if (eject) {
        if (!ask_yes_no(this, "Confirm Eject",
                        "Apply icon to " + drive.path + " then eject?\nClose all files on this drive first."))
            return;
    }
    _run_pipeline(drive_icons::apply_drive_icon, drive, *_ico, eject);
}

// With no drive chosen this ends silently, where _check_target would show a warning.
void DriveIconApp::_remove_icon() {
    const auto drive = _get_drive();
    if (!drive) return;
    if (!ask_yes_no(this, "Remove Icon",
                    "Remove custom icon from " + drive->path + "?\nWill restore default Windows icon."))
        return;
    _run_removal(drive_icons::remove_drive_icon, *drive);
}

void DriveIconApp::_diagnostics() {
    const auto drive = _get_drive();
    if (!drive) return;
    // The report is gathered here directly, not through _run_pipeline, and is complete before the
    // box opens.
    show_report(this, "Diagnostics", drive_icons::drive_diagnostics(*drive));
}

}  // namespace ui
