#include "ui/report_box.h"

#include <algorithm>

#include "toolkit/event_loop.h"
#include "toolkit/text.h"
#include "ui/flat_btn.h"

namespace ui {

using namespace layout;

namespace {

constexpr Edges TEXT_PAD = margin(8, 6);  // between the text area's edge and its text
constexpr int MIN_CHARS = 44;             // narrower, the heading and the buttons look lost
constexpr int MIN_LINES = 3;
constexpr int BUTTON_WIDTH = 80;  // as wide as a message box's buttons

Color heading_colour(ReportKind kind) {
    switch (kind) {
        case ReportKind::success:
            return GREEN;
        case ReportKind::error:
            return RED;
        case ReportKind::information:
            break;
    }
    return ACCENT;
}

RECT work_area_of(HWND hwnd) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

// The most room for the report's text (inside its margin) that the work area of `anchor`'s monitor
// leaves, in device pixels: the box opens on its owner's monitor, and the rest of the box (title
// bar, heading, buttons) fits in what is left.
Size text_limits(HWND anchor, const Scale& scale) {
    const RECT work = work_area_of(anchor);
    const Edges pad = scale(TEXT_PAD);
    const FontSpec font = mono(9);
    const int width = static_cast<int>(work.right - work.left) * 3 / 4 - pad.left - pad.right;
    const int height = static_cast<int>(work.bottom - work.top) * 3 / 5 - pad.top - pad.bottom;
    // A few words and lines on the smallest of screens.
    return {std::max(width, 20 * char_width(font, scale.dpi)),
            std::max(height, MIN_LINES * line_height(font, scale.dpi))};
}

}  // namespace

ReportBox::ReportBox(Window* owner, const std::string& title, const std::string& text, ReportKind kind)
    : Window({.title = title, .owner = owner, .bg = BG, .pad = margin(16, 14)}), kind_(kind) {
    mark(std::string(REPORT_BOX_MARK));
    if (kind == ReportKind::error) mark(std::string(REPORT_ERROR_MARK));
    // A box, not a window of its own: no minimise box, no taskbar button beside its owner's.
    SetWindowLongPtrW(hwnd(), GWL_STYLE, GetWindowLongPtrW(hwnd(), GWL_STYLE) & ~LONG_PTR{WS_MINIMIZEBOX});
    if (owner)
        SetWindowLongPtrW(hwnd(), GWL_EXSTYLE,
                          GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) & ~LONG_PTR{WS_EX_APPWINDOW});
    SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    on_close = [this] { close(); };

    heading = Label::create(this, {.text = title,
                                   .fg = heading_colour(kind),
                                   .font = bold_font(11),
                                   .place = {.align = Align::start, .gap = below(6)}});
    // The report's size follows it, up to a share of the work area of the box's monitor.
    const auto most = [this](const Scale& scale) {
        return text_limits(this->owner() ? this->owner()->hwnd() : hwnd(), scale);
    };
    text_area = TextView::create(
        this, {.text = text,
               .fit = TextView::Fit{.min_chars = MIN_CHARS, .min_lines = MIN_LINES, .max_pixels = most},
               .scroll_bar = true,
               .tab_stop = true,
               .focus_ring = ACCENT,
               .fg = TEXT,
               .bg = SURFACE,
               .font = mono(9),
               .pad = TEXT_PAD,
               .place = {.align = Align::fill}});
    text_area->mark(std::string(REPORT_TEXT_MARK));
    // The report is the control's text, as a static control's is: for screen readers, and for a
    // look from outside.
    SetWindowTextW(text_area->hwnd(), widen(text).c_str());
    Frame* row =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = above(12)}});
    copy_btn = flat_btn(row, "Copy", [this] {
        if (copy_text()) copy_btn->set_text("Copied");
        // Copied, the report is usually done with: Enter closes it, as before.
        ok_btn->focus();
    });
    ok_btn = flat_btn(row, "OK", [this] { close(); }, {.accent = true});
    ok_btn->place({.at_end = true});
    set_default_button(ok_btn);
    for (Button* button : {copy_btn, ok_btn}) button->node().width = BUTTON_WIDTH;

    relayout();
    place_on_owner();
}

void ReportBox::place_on_owner() {
    RECT outer;
    GetWindowRect(hwnd(), &outer);
    const LONG w = outer.right - outer.left, h = outer.bottom - outer.top;
    const HWND anchor = owner() ? owner()->hwnd() : nullptr;
    const RECT work = work_area_of(anchor ? anchor : hwnd());
    RECT around = work;
    if (anchor) GetWindowRect(anchor, &around);
    const LONG x = (around.left + around.right - w) / 2, y = (around.top + around.bottom - h) / 2;
    // Fully on the work area, whatever part of the owner is off it; the top-left corner first.
    move_to(
        {std::max(work.left, std::min(x, work.right - w)), std::max(work.top, std::min(y, work.bottom - h))});
}

void ReportBox::make_modal() {
    if (owner() && IsWindowEnabled(owner()->hwnd())) {
        EnableWindow(owner()->hwnd(), FALSE);
        disabled_owner_ = owner()->hwnd();
    }
}

void ReportBox::give_back_owner() {
    if (disabled_owner_ && IsWindow(disabled_owner_)) EnableWindow(disabled_owner_, TRUE);
    disabled_owner_ = nullptr;
}

void ReportBox::close() {
    // The owner first, as a message box does: Windows then activates it, not some other window.
    give_back_owner();
    destroy();
}

bool ReportBox::copy_text() {
    std::wstring wide;
    for (const wchar_t c : widen(text_area->text())) {
        if (c == L'\n' && (wide.empty() || wide.back() != L'\r')) wide += L'\r';
        wide += c;
    }
    // Another program may hold the clipboard for a moment.
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !(opened = OpenClipboard(hwnd())); ++attempt) Sleep(20);
    if (!opened) return false;
    EmptyClipboard();
    bool done = false;
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t))) {
        if (void* bytes = GlobalLock(memory)) {
            std::copy_n(wide.c_str(), wide.size() + 1, static_cast<wchar_t*>(bytes));
            GlobalUnlock(memory);
            done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        if (!done) GlobalFree(memory);  // the clipboard owns it only once it took it
    }
    CloseClipboard();
    return done;
}

LRESULT ReportBox::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            // Escape, and Enter where no button has the focus, through the dialog manager.
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                close();
                return 0;
            }
            break;
        case WM_DESTROY:
            // Destroyed with its owner or by other means: the owner is not left disabled.
            give_back_owner();
            break;
        default:
            break;
    }
    return Window::on_message(msg, wp, lp);
}

void show_report(Window* owner, const std::string& title, const std::string& text, ReportKind kind) {
    auto* box = new ReportBox(owner, title, text, kind);
    const Watch alive = box->watch();
    box->make_modal();
    box->show();
    // Enter and Space press OK from the start, as in a message box; Tab goes on to the text and Copy.
    SetFocus(box->ok_btn->hwnd());
    // Until it has gone; a quit meanwhile is passed on, and the box goes with it.
    if (!wait_until([&] { return !alive.alive(); }) && alive.alive()) box->close();
}

}  // namespace ui
