/*
 * Draws and runs check buttons and radio buttons, whose common half is Choice: measuring,
 * painting, hover and turning mouse or Space into click(). The state lives in a variable, not in
 * the widget. A click sets the variable, and the subscription made in create then repaints the
 * widget, so a change made elsewhere shows as well. Radio buttons with the same parent and the
 * same variable form a group, which shares one tab stop and is walked with the arrow keys.
 */
#include "toolkit/check.h"

#include <algorithm>

#include "toolkit/paint.h"

namespace toolkit {

namespace {

constexpr int INDICATOR = 13;  // side of the box, pixels at 96 DPI
constexpr int SPACING = 4;     // between the indicator and the text

}  // namespace

// Both create functions call this before create_own, so the text, look and padding are in place
// when the window is made.
void Choice::init(std::string text, const Look& look, const layout::Place& place) {
    text_ = std::move(text);
    look_ = look;
    node_.place = place;
    node_.pad = layout::margin(1, 1);
    measure_as_leaf();
}

layout::Size Choice::content_size(const layout::Scale& scale) {
    const layout::Size text = measure_text(look_.font, scale.dpi, text_);
    // At 96 DPI a text of 40 by 15 gives 13 + 4 + 40 = 57 by 15; a text lower than the box gets
    // the box's height.
    return {scale(INDICATOR + SPACING) + text.width, std::max(scale(INDICATOR), text.height)};
}

void Choice::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const layout::Scale s{d};
    const bool on = enabled();
    const Color fg = hover_ ? look_.active_fg : look_.fg;
    const Color text_colour = on ? fg : blend(background(), fg, 45);
    const int side = s(INDICATOR);
    const int left = s(1);
    const int top = (client.bottom - side) / 2;
    const RECT box{left, top, left + side, top + side};

    if (round()) {
        HGDIOBJ old_brush = SelectObject(dc, brush_for(look_.indicator));
        // The pen is created for this paint, so it is deleted below once the old pen is selected
        // back. The brushes from brush_for are left alone.
        HPEN pen = CreatePen(PS_SOLID, 1, colorref(blend(look_.indicator, fg, 35)));
        HGDIOBJ old_pen = SelectObject(dc, pen);
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
        if (selected()) {
            SelectObject(dc, brush_for(text_colour));
            SelectObject(dc, GetStockObject(NULL_PEN));
            // For a side of 13 the inset is 3. With the null pen GDI's fill ends a pixel short at
            // the right and bottom, which the + 1 makes up for.
            const int inset = side * 3 / 10;
            Ellipse(dc, box.left + inset, box.top + inset, box.right - inset + 1, box.bottom - inset + 1);
        }
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
        DeleteObject(pen);
    } else {
        fill(dc, box, look_.indicator);
        if (selected()) {
            // A tick drawn as two strokes.
            HPEN pen = CreatePen(PS_SOLID, std::max(2, s(2)), colorref(text_colour));
            HGDIOBJ old_pen = SelectObject(dc, pen);
            // The points lie on a grid of 13, the box's unscaled side: (3,7), (5,9), (10,3). At
            // twice the size they become (6,14), (10,18), (20,6).
            const POINT tick[3] = {{box.left + side * 3 / 13, box.top + side * 7 / 13},
                                   {box.left + side * 5 / 13, box.top + side * 9 / 13},
                                   {box.left + side * 10 / 13, box.top + side * 3 / 13}};
            Polyline(dc, tick, 3);
            SelectObject(dc, old_pen);
            DeleteObject(pen);
        }
    }
    const layout::Size text = measure_text(look_.font, d, text_);
    draw_text(dc, look_.font, d, text_, box.right + s(SPACING), (client.bottom - text.height) / 2,
              text_colour);
    if (shows_focus_cue()) {
        RECT focus{box.right + s(SPACING) - 1, 0, client.right, client.bottom};
        // DrawFocusRect takes its dots from the DC's text and background colours, so both are set
        // first.
        SetTextColor(dc, colorref(fg));
        SetBkColor(dc, colorref(background()));
        DrawFocusRect(dc, &focus);
    }
}

LRESULT Choice::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEMOVE:
            // A leave request is used up by the WM_MOUSELEAVE it brings, so it is made anew on
            // each entry; hover_ tells whether one is pending.
            if (!hover_) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd(), 0};
                TrackMouseEvent(&track);
                hover_ = true;
                invalidate();
            }
            return 0;
        case WM_MOUSELEAVE:
            hover_ = false;
            invalidate();
            return 0;
        case WM_LBUTTONDOWN:
            if (GetFocus() != hwnd()) SetFocus(hwnd());
            return 0;
        case WM_LBUTTONUP:
            click();
            return 0;
        case WM_GETDLGCODE:
            return DLGC_BUTTON;
        case WM_KEYUP:
            if (wp == VK_SPACE) click();
            return 0;
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

CheckButton* CheckButton::create(Frame* parent, CreateArgs args) {
    auto* check = new CheckButton();
    check->init(std::move(args.text), args.look, args.place);
    check->variable_ = args.variable;
    check->on_toggle = std::move(args.on_toggle);
    check->create_own(parent, WS_TABSTOP);
    // Subscribed once the window exists, because the callback invalidates it. The callback holds a
    // bare pointer to the button, so the binding must not outlive it.
    check->binding_ = check->variable_.subscribe([check](const bool&) { check->invalidate(); });
    if (!args.enabled) check->set_enabled(false);
    return check;
}

void CheckButton::click() {
    if (!enabled()) return;
    // There is no invalidate here: the repaint comes through the subscription. The variable is set
    // first, so on_toggle reads the new value.
    variable_.set(!variable_.get());
    if (on_toggle) on_toggle();
}

RadioButton* RadioButton::create(Frame* parent, CreateArgs args) {
    auto* radio = new RadioButton();
    radio->init(std::move(args.text), args.look, args.place);
    radio->variable_ = args.variable;
    radio->value_ = std::move(args.value);
    radio->on_select = std::move(args.on_select);
    radio->create_own(parent, WS_TABSTOP);
    radio->binding_ = radio->variable_.subscribe([radio](const std::string&) {
        radio->invalidate();
        radio->update_tab_stops();
    });
    // A new button changes the whole group's stops. If A is created first and nothing is chosen, A
    // is the stop; when B then arrives selected, A must lose it.
    radio->update_tab_stops();
    return radio;
}

// The result includes this button and keeps the order of the parent's children, which decides who
// is first and where the arrows lead. Buttons under another parent are left out even if they share
// the variable.
std::vector<RadioButton*> RadioButton::group() const {
    std::vector<RadioButton*> out;
    for (Widget* sibling : parent()->children())
        if (auto* radio = dynamic_cast<RadioButton*>(sibling); radio && radio->variable_.same_as(variable_))
            out.push_back(radio);
    return out;
}

// Tab enters the group at the chosen button (the first when none is): only that one is a stop.
void RadioButton::update_tab_stops() {
    const std::vector<RadioButton*> members = group();
    const bool any = std::any_of(members.begin(), members.end(), [](RadioButton* r) { return r->selected(); });
    for (RadioButton* r : members) {
        const bool stop = r->selected() || (!any && r == members.front());
        LONG_PTR style = GetWindowLongPtrW(r->hwnd(), GWL_STYLE);
        style = stop ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP);
        // WS_GROUP on the first button marks for the dialog manager where the group begins.
        style = r == members.front() ? style | WS_GROUP : style & ~static_cast<LONG_PTR>(WS_GROUP);
        SetWindowLongPtrW(r->hwnd(), GWL_STYLE, style);
    }
}

// The next button of the group that can be chosen, round from the last to the first.
void RadioButton::step(int direction) {
    const std::vector<RadioButton*> members = group();
    const int n = static_cast<int>(members.size());
    const int at = static_cast<int>(std::find(members.begin(), members.end(), this) - members.begin());
    // Stops short of n, so it doesn't come back to this button; if no other can be chosen, nothing
    // happens.
    for (int i = 1; i < n; ++i) {
        // The remainder of a negative number is negative in C++, hence the + n: from 0 with
        // direction -1 and n = 3, (-1 + 3) % 3 gives 2, the last button.
        RadioButton* next = members[static_cast<std::size_t>(((at + direction * i) % n + n) % n)];
        if (next->enabled() && next->visible()) {
            next->focus();
            next->click();
            return;
        }
    }
}

LRESULT RadioButton::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_GETDLGCODE:
            // Without DLGC_WANTARROWS the dialog manager would use the arrow keys itself and
            // WM_KEYDOWN would not see them.
            return DLGC_BUTTON | DLGC_RADIOBUTTON | DLGC_WANTARROWS;
        case WM_KEYDOWN:
            if (wp == VK_UP || wp == VK_LEFT) step(-1);
            if (wp == VK_DOWN || wp == VK_RIGHT) step(1);
            return 0;
        default:
            break;
    }
    return Choice::on_message(msg, wp, lp);
}

void RadioButton::click() {
    if (!enabled()) return;
    // Clicking the chosen button leaves it chosen, but on_select still runs again. Selecting
    // through step() ends here too, so the arrow keys also call it.
    variable_.set(value_);
    if (on_select) on_select();
}

}  // namespace toolkit
