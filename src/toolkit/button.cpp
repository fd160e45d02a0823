#include "toolkit/button.h"

#include <windowsx.h>

#include <cstdlib>

#include "toolkit/paint.h"

namespace toolkit {

Button* Button::create(Frame* parent, CreateArgs args) {
    auto* button = new Button();
    button->text_ = std::move(args.text);
    button->look_ = args.look;
    button->on_click = std::move(args.on_click);
    // The border is drawn in the background colour: flat relief.
    button->node_.pad = args.look.pad + layout::margin(args.look.border, args.look.border);
    button->node_.place = args.place;
    button->measure_as_leaf();
    button->create_own(parent, WS_TABSTOP);
    return button;
}

void Button::set_text(std::string text) {
    text_ = std::move(text);
    invalidate();
    request_layout();
}

void Button::click() {
    // A click already queued when the button was disabled (or one sent to it) does nothing too.
    if (enabled() && on_click) on_click();
}

namespace {

int luminance(Color c) {
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

}  // namespace

// Disabled, the button sinks into what surrounds it, and its text is drawn in whichever of its
// two colours stands out from that: the dark text of a coloured button would vanish otherwise.
Color Button::current_bg() const {
    if (!enabled()) return blend(Widget::background(), look_.bg, 30);
    return active() || space_down_ ? look_.active_bg : look_.bg;
}

Color Button::current_fg() const {
    if (!enabled()) {
        const Color bg = current_bg();
        const Color ink =
            std::abs(luminance(look_.fg) - luminance(bg)) >= std::abs(luminance(look_.bg) - luminance(bg))
                ? look_.fg
                : look_.bg;
        return blend(bg, ink, 60);
    }
    return active() || space_down_ ? look_.active_fg : look_.fg;
}

bool Button::shows_default() const {
    const Window* top = window();
    if (!top || !enabled()) return false;
    const HWND focus = GetFocus();
    if (focus == hwnd()) return true;
    if (top->default_button() != this) return false;
    const bool other_button_focused =
        focus && IsChild(top->hwnd(), focus) && dynamic_cast<Button*>(Widget::from(focus));
    return !other_button_focused;
}

void Button::set_hover(bool hover) {
    if (hover_ == hover) return;
    hover_ = hover;
    invalidate();
}

layout::Size Button::content_size(const layout::Scale& scale) {
    layout::Size size = measure_text(look_.font, scale.dpi, text_);
    size.height = std::max(size.height, line_height(look_.font, scale.dpi));
    return size;
}

void Button::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const layout::Size text = measure_text(look_.font, d, text_);
    const Color fg = current_fg();
    draw_text(dc, look_.font, d, text_, (client.right - text.width) / 2, (client.bottom - text.height) / 2,
              fg, Justify::center);
    const layout::Scale s{d};
    if (shows_default()) {
        RECT frame = client;
        InflateRect(&frame, -s(2), -s(2));
        ring(dc, frame, fg, std::max(1, s(1)));
    }
    if (shows_focus_cue()) {
        RECT focus = client;
        InflateRect(&focus, -s(4), -s(4));
        SetTextColor(dc, colorref(fg));
        SetBkColor(dc, colorref(current_bg()));
        DrawFocusRect(dc, &focus);
    }
}

std::optional<LRESULT> Button::on_reflected(UINT msg, WPARAM wp, LPARAM) {
    // Enter, through the dialog manager: the focused or the default button's click.
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        click();
        return 0;
    }
    return std::nullopt;
}

LRESULT Button::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETCURSOR:
            if (look_.hand_cursor && LOWORD(lp) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            if (!hover_) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd(), 0};
                TrackMouseEvent(&track);
            }
            set_hover(true);
            return 0;
        case WM_MOUSELEAVE:
            set_hover(false);
            return 0;
        case WM_LBUTTONDOWN:
            // As a Windows button: the focus comes along, so that it is back here after what the
            // click opens (a file dialog, say) has gone.
            if (GetFocus() != hwnd()) SetFocus(hwnd());
            pressed_ = true;
            SetCapture(hwnd());
            invalidate();
            return 0;
        case WM_LBUTTONUP:
            if (pressed_) {
                pressed_ = false;
                ReleaseCapture();
                RECT client;
                GetClientRect(hwnd(), &client);
                const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                invalidate();
                if (PtInRect(&client, at)) click();
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (pressed_) {
                pressed_ = false;
                invalidate();
            }
            return 0;
        case WM_ENABLE:
            // Disabled under the pointer or while held: it comes back at rest.
            if (!wp) {
                hover_ = false;
                space_down_ = false;
                if (pressed_) {
                    pressed_ = false;
                    if (GetCapture() == hwnd()) ReleaseCapture();
                }
            }
            break;
        case WM_GETDLGCODE:
            // Focused, it is the button Enter presses: the dialog manager sends it its click.
            return DLGC_BUTTON | (GetFocus() == hwnd() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (msg == WM_KILLFOCUS && space_down_) space_down_ = false;
            // The default button shows the frame only while no other button has the focus.
            if (Window* top = window())
                if (Button* def = top->default_button(); def && def != this) def->invalidate();
            break;
        case WM_KEYDOWN:
            // Space holds it down, as the mouse does; the click comes when it is let go.
            if (wp == VK_SPACE && !(lp & (1 << 30)) && enabled()) {
                space_down_ = true;
                invalidate();
            }
            return 0;
        case WM_KEYUP:
            if (wp == VK_SPACE && space_down_) {
                space_down_ = false;
                invalidate();
                click();
            }
            return 0;
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

}  // namespace toolkit
