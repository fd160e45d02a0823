#include "ui/report_box.h"

#include <algorithm>

#include "toolkit/dpi.h"
#include "toolkit/event_loop.h"
#include "toolkit/paint.h"
#include "toolkit/text.h"
#include "ui/flat_btn.h"

namespace ui {

using namespace layout;

namespace {

constexpr Edges TEXT_PAD = margin(8, 6);  // between the text area's edge and its text
constexpr int MIN_CHARS = 44;             // narrower, the heading and the buttons look lost
constexpr int MIN_LINES = 3;
constexpr int BUTTON_WIDTH = 80;  // as wide as a message box's buttons

// Length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// The lines of the text as shown `width` pixels wide: each of its lines as it is where it fits, so
// that its columns stay; a longer one broken after the last space that fits, or between characters
// where none does.
std::vector<std::string> wrap(const std::string& text, const FontSpec& font, int dpi, int width) {
    std::vector<std::string> out;
    for (std::string line : paragraphs(text)) {
        while (text_width(font, dpi, line) > width) {
            std::size_t fits = 0, last_space = 0;
            for (std::size_t next = 0; next < line.size();) {
                next += sequence_length(static_cast<unsigned char>(line[next]));
                if (fits > 0 && text_width(font, dpi, line.substr(0, next)) > width) break;
                fits = next;
                if (line[next - 1] == ' ') last_space = next;
            }
            const std::size_t cut = last_space > 0 ? last_space : std::max<std::size_t>(fits, 1);
            if (cut >= line.size()) break;
            out.push_back(line.substr(0, cut));
            line.erase(0, cut);
        }
        out.push_back(std::move(line));
    }
    return out;
}

int widest_line(const std::string& text, const FontSpec& font, int dpi) {
    int widest = 0;
    for (const std::string& line : paragraphs(text)) widest = std::max(widest, text_width(font, dpi, line));
    return widest;
}

template <class Fn>
Fn system_function(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) handle = LoadLibraryW(module);
    return handle ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

// The vertical scroll bar's width at the DPI (Windows 10 1607 and later know it per DPI).
int scroll_bar_width(int dpi) {
    using ForDpi = int(WINAPI*)(int, UINT);
    static const auto for_dpi = system_function<ForDpi>(L"user32.dll", "GetSystemMetricsForDpi");
    return for_dpi ? for_dpi(SM_CXVSCROLL, static_cast<UINT>(dpi)) : GetSystemMetrics(SM_CXVSCROLL);
}

// Windows 10 draws a control's scroll bar dark in this theme; elsewhere nothing changes.
void use_dark_scroll_bar(HWND hwnd) {
    using SetTheme = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
    static const auto set_theme = system_function<SetTheme>(L"uxtheme.dll", "SetWindowTheme");
    if (set_theme) set_theme(hwnd, L"DarkMode_Explorer", nullptr);
}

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

}  // namespace

// ---- ReportText --------------------------------------------------------------------------------------

ReportText* ReportText::create(Frame* parent, const std::string& text) {
    auto* area = new ReportText();
    area->text_ = text;
    area->node_.pad = TEXT_PAD;
    area->node_.place = {.align = Align::fill};
    area->measure_as_leaf();
    area->create_own(parent, WS_TABSTOP | WS_VSCROLL);
    area->mark(std::string(REPORT_TEXT_MARK));
    // The report is the control's text, as a static control's is: for screen readers, and for a
    // look from outside.
    SetWindowTextW(area->hwnd(), widen(text).c_str());
    ShowScrollBar(area->hwnd(), SB_VERT, FALSE);
    use_dark_scroll_bar(area->hwnd());
    return area;
}

Size ReportText::limits(const Scale& scale) const {
    // The box opens on its owner's monitor; the rest of the box (title bar, heading, buttons) fits
    // in what is left.
    const Window* top = window();
    const HWND anchor = top && top->owner() ? top->owner()->hwnd() : (top ? top->hwnd() : nullptr);
    const RECT work = work_area_of(anchor);
    const Edges pad = scale(TEXT_PAD);
    const int width = static_cast<int>(work.right - work.left) * 3 / 4 - pad.left - pad.right;
    const int height = static_cast<int>(work.bottom - work.top) * 3 / 5 - pad.top - pad.bottom;
    // A few words and lines on the smallest of screens.
    return {std::max(width, 20 * char_width(font_, scale.dpi)),
            std::max(height, MIN_LINES * line_height(font_, scale.dpi))};
}

Size ReportText::content_size(const Scale& scale) {
    const int d = scale.dpi;
    const Size limit = limits(scale);
    const int step = line_height(font_, d);
    const int widest = widest_line(text_, font_, d);
    const int least = MIN_CHARS * char_width(font_, d);
    int width = std::clamp(widest, std::min(least, limit.width), limit.width);
    lines_ = wrap(text_, font_, d, width);
    const int fit_lines = std::max(1, limit.height / step);
    scrolls_ = static_cast<int>(lines_.size()) > fit_lines;
    const int bar = scrolls_ ? scroll_bar_width(d) : 0;
    if (scrolls_) {
        width = std::clamp(widest, std::min(least, limit.width - bar), limit.width - bar);
        lines_ = wrap(text_, font_, d, width);
    }
    const int shown = std::clamp(static_cast<int>(lines_.size()), MIN_LINES, fit_lines);
    return {width + bar, shown * step};
}

void ReportText::laid_out() {
    // The lines for the width the area has now: the scroll bar, when there is one, takes its own.
    ShowScrollBar(hwnd(), SB_VERT, scrolls_);
    RECT client;
    GetClientRect(hwnd(), &client);
    const int d = dpi();
    const Edges pad = Scale{d}(TEXT_PAD);
    lines_ = wrap(text_, font_, d, std::max(1, static_cast<int>(client.right) - pad.left - pad.right));
    update_scroll_bar();
    scroll_to(top_);
    invalidate();
}

int ReportText::visible_line_count() const {
    RECT client;
    GetClientRect(hwnd(), &client);
    const int d = dpi();
    const Edges pad = Scale{d}(TEXT_PAD);
    return std::max(1, (static_cast<int>(client.bottom) - pad.top - pad.bottom) / line_height(font_, d));
}

void ReportText::update_scroll_bar() {
    if (!scrolls_) return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = std::max(0, static_cast<int>(lines_.size()) - 1);
    info.nPage = static_cast<UINT>(visible_line_count());
    info.nPos = top_;
    SetScrollInfo(hwnd(), SB_VERT, &info, TRUE);
}

void ReportText::scroll_to(int top) {
    top = std::clamp(top, 0, std::max(0, static_cast<int>(lines_.size()) - visible_line_count()));
    if (top == top_) return;
    top_ = top;
    update_scroll_bar();
    invalidate();
}

void ReportText::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const Scale s{d};
    const Edges pad = s(TEXT_PAD);
    const int step = line_height(font_, d);
    IntersectClipRect(dc, pad.left, pad.top, client.right - pad.right, client.bottom - pad.bottom);
    int y = pad.top;
    for (int i = top_; i < static_cast<int>(lines_.size()) && y < client.bottom; ++i, y += step)
        draw_text(dc, font_, d, lines_[i], pad.left, y, fg_);
    SelectClipRgn(dc, nullptr);
    // With the focus, the keys scroll it: it says so.
    if (GetFocus() == hwnd()) ring(dc, client, ACCENT, std::max(1, s(1)));
}

LRESULT ReportText::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEWHEEL:
            scroll_to(top_ - 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA);
            return 0;
        case WM_VSCROLL: {
            const int page = visible_line_count();
            switch (LOWORD(wp)) {
                case SB_LINEUP:
                    scroll_to(top_ - 1);
                    break;
                case SB_LINEDOWN:
                    scroll_to(top_ + 1);
                    break;
                case SB_PAGEUP:
                    scroll_to(top_ - page);
                    break;
                case SB_PAGEDOWN:
                    scroll_to(top_ + page);
                    break;
                case SB_TOP:
                    scroll_to(0);
                    break;
                case SB_BOTTOM:
                    scroll_to(static_cast<int>(lines_.size()));
                    break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: {
                    SCROLLINFO info{};
                    info.cbSize = sizeof info;
                    info.fMask = SIF_TRACKPOS;
                    GetScrollInfo(hwnd(), SB_VERT, &info);
                    scroll_to(info.nTrackPos);
                    break;
                }
                default:
                    break;
            }
            return 0;
        }
        case WM_GETDLGCODE:
            // The arrows scroll the text; Tab, Enter and Escape stay the box's.
            return DLGC_WANTARROWS;
        case WM_KEYDOWN: {
            const int page = visible_line_count();
            switch (wp) {
                case VK_UP:
                    scroll_to(top_ - 1);
                    return 0;
                case VK_DOWN:
                    scroll_to(top_ + 1);
                    return 0;
                case VK_PRIOR:
                    scroll_to(top_ - page);
                    return 0;
                case VK_NEXT:
                    scroll_to(top_ + page);
                    return 0;
                case VK_HOME:
                    scroll_to(0);
                    return 0;
                case VK_END:
                    scroll_to(static_cast<int>(lines_.size()));
                    return 0;
                default:
                    break;
            }
            break;
        }
        case WM_LBUTTONDOWN:
            SetFocus(hwnd());
            return 0;
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

// ---- ReportBox ---------------------------------------------------------------------------------------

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
    text_area = ReportText::create(this, text);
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
