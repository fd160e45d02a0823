/*
 * Puts a borderless native edit control inside a host window that supplies the margins, the
 * colours and the link to a text variable. Typing reaches the host as EN_CHANGE and goes into the
 * variable; a change of the variable goes back into the edit through the subscription. updating_
 * is shared by both directions and stops either from setting off the other. The host hands any
 * focus it gets to the edit, whose subclass procedure then replaces the caret.
 */
#include "toolkit/entry.h"

#include "toolkit/paint.h"

namespace toolkit {

namespace {

constexpr int INSET = 3;  // between the host's edges and the text, pixels at 96 DPI

std::string edit_text(HWND edit) {
    // The extra character is for the closing NUL, which the copied count leaves out: "abc" needs
    // 4, and the resize brings it back to 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

}  // namespace

Entry* Entry::create(Frame* parent, CreateArgs args) {
    auto* entry = new Entry();
    entry->variable_ = args.variable;
    entry->width_chars_ = args.width_chars;
    entry->extra_height_ = args.extra_height;
    entry->read_only_ = args.read_only;
    entry->fg_ = args.fg;
    entry->bg_ = args.bg;
    entry->font_ = args.font;
    entry->node_.place = args.place;
    // The same margins that laid_out leaves around the edit, so the measured size and the placing
    // agree.
    entry->node_.pad = {INSET, args.extra_height, INSET, args.extra_height};
    entry->measure_as_leaf();
    entry->create_own(parent, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);

    const DWORD style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | (args.read_only ? ES_READONLY : 0);
    // Created without a size, as laid_out places it. Being the host's child, it sends its
    // notifications and colour requests to on_message.
    entry->edit_ = CreateWindowExW(0, L"EDIT", widen(entry->variable_.get()).c_str(), style, 0, 0, 0, 0,
                                   entry->hwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowSubclass(entry->edit_, edit_proc, 1, reinterpret_cast<DWORD_PTR>(entry));
    entry->binding_ = entry->variable_.subscribe([entry](const std::string& text) {
        // While the user types, the edit already holds this text, and setting it again would send
        // the caret back to the start.
        if (entry->updating_) return;
        entry->updating_ = true;
        SetWindowTextW(entry->edit_, widen(text).c_str());
        entry->updating_ = false;
    });
    return entry;
}

layout::Size Entry::content_size(const layout::Scale& scale) {
    return {width_chars_ * char_width(font_, scale.dpi), line_height(font_, scale.dpi)};
}

void Entry::laid_out() {
    const layout::Scale s{dpi()};
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_handle(font_, s.dpi)), FALSE);
    SendMessageW(edit_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    const layout::Rect& r = rect();
    // The edit is one line high whatever the host's height; a host 146 wide with insets of 3
    // leaves it 140.
    SetWindowPos(edit_, nullptr, s(INSET), s(extra_height_), std::max(0, r.width - 2 * s(INSET)),
                 line_height(font_, s.dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

// A caret in the text colour: the system inverts what is under the caret's bitmap, so a bitmap of
// background XOR text shows the text colour on the background.
void Entry::show_caret() {
    const layout::Scale s{dpi()};
    const int w = std::max(1, s(1)), h = line_height(font_, s.dpi);
    // CreateCaret does not take over the bitmap, which has to last as long as the caret, so it is
    // kept in a member and replaced at the next focus.
    if (caret_) DeleteObject(caret_);
    HDC screen = GetDC(nullptr);
    caret_ = CreateCompatibleBitmap(screen, w, h);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, caret_);
    // For a background channel of 0xF0 and a text channel of 0x20 the bitmap holds 0xD0, and 0xF0
    // XOR 0xD0 is 0x20 again.
    const Color x{static_cast<std::uint8_t>(bg_.r ^ fg_.r), static_cast<std::uint8_t>(bg_.g ^ fg_.g),
                  static_cast<std::uint8_t>(bg_.b ^ fg_.b)};
    fill(dc, {0, 0, w, h}, x);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    CreateCaret(edit_, caret_, w, h);
    ShowCaret(edit_);
}

LRESULT CALLBACK Entry::edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<Entry*>(data);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, edit_proc, 1);
        if (self->caret_) DeleteObject(self->caret_);
        self->caret_ = nullptr;
        return DefSubclassProc(hwnd, msg, wp, lp);
    }
    // The edit makes its own caret when it gets the focus, so ours can replace it only after the
    // default handling.
    const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
    if (msg == WM_SETFOCUS && !self->read_only_) self->show_caret();
    return result;
}

void Entry::set_read_only(bool read_only) {
    // Read when the edit next gets the focus; a caret already showing is not changed here.
    read_only_ = read_only;
    SendMessageW(edit_, EM_SETREADONLY, read_only, 0);
}

LRESULT Entry::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CTLCOLOREDIT:
        // A read-only or disabled edit asks for its colours with this message instead of
        // WM_CTLCOLOREDIT, and gets the same ones.
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, colorref(fg_));
            SetBkColor(dc, colorref(bg_));
            return reinterpret_cast<LRESULT>(brush_for(bg_));
        }
        case WM_COMMAND:
            if (reinterpret_cast<HWND>(lp) == edit_ && HIWORD(wp) == EN_CHANGE && !updating_) {
                updating_ = true;
                variable_.set(edit_text(edit_));
                updating_ = false;
            }
            return 0;
        // A click on the margin around the edit counts as one on the text.
        case WM_LBUTTONDOWN:
            SetFocus(edit_);
            return 0;
        case WM_SETFOCUS:
            // The text takes the keys.
            SetFocus(edit_);
            return 0;
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

}  // namespace toolkit
