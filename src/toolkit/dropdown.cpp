/*
 * Keeps a native combo box and a text variable together and draws both the closed field and the
 * list items. A user's choice arrives as a notification reflected from the parent, goes through
 * user_chose into the variable, and the variable's subscription repaints the field. The field is
 * painted from the variable and not from the combo box's selection, so a text set on the variable
 * elsewhere is shown without moving the selected index. values_ and the combo box's items hold the
 * same texts in the same order, which lets one index serve both.
 */
#include "toolkit/dropdown.h"

#include "toolkit/paint.h"

namespace toolkit {

namespace {

constexpr int ARROW_ROOM = 18;  // the arrow's part of the field, pixels at 96 DPI
constexpr int FIELD_PAD = 4;    // above and below the text
constexpr int LIST_HEIGHT = 200;

}  // namespace

DropDown* DropDown::create(Frame* parent, CreateArgs args) {
    auto* box = new DropDown();
    box->width_chars_ = args.width_chars;
    box->variable_ = args.variable;
    // The callback ignores the text it is given because paint_field reads the variable afresh.
    box->binding_ = box->variable_.subscribe([box](const std::string&) { box->invalidate(); });
    box->field_bg_ = args.field_bg;
    box->fg_ = args.fg;
    box->select_bg_ = args.select_bg;
    box->marked_bg_ = args.marked_bg;
    box->select_fg_ = args.select_fg;
    box->font_ = args.font;
    box->node_.place = args.place;
    box->measure_as_leaf();
    // The font is stored before this call because an owner-drawn combo box asks for its item
    // height while it is being created. The values follow it, as they are sent to the native
    // window. CBS_HASSTRINGS makes the combo box keep its own copies of the texts, so the
    // temporary wide strings in set_values may go after each message.
    box->create_native(parent, WC_COMBOBOXW,
                       WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS);
    box->set_values(std::move(args.values));
    return box;
}

void DropDown::set_values(std::vector<std::string> values) {
    values_ = std::move(values);
    // Emptying the combo box also drops its selection: current() is -1 afterwards, while the
    // variable is left alone.
    SendMessageW(hwnd(), CB_RESETCONTENT, 0, 0);
    for (const std::string& value : values_)
        SendMessageW(hwnd(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(value).c_str()));
    invalidate();
}

int DropDown::current() const {
    return static_cast<int>(SendMessageW(hwnd(), CB_GETCURSEL, 0, 0));
}

// CB_SETCURSEL sends no notification, so a choice made by code does not run on_select. An index of
// -1 clears the selection but leaves the variable's text, and with it the text in the field.
void DropDown::set_current(int index) {
    SendMessageW(hwnd(), CB_SETCURSEL, index, 0);
    if (index >= 0 && index < static_cast<int>(values_.size())) variable_.set(values_[index]);
    invalidate();
}

void DropDown::user_chose() {
    const int index = current();
    if (index >= 0 && index < static_cast<int>(values_.size())) variable_.set(values_[index]);
    invalidate();
    // Called last, so that the handler already finds the new text in the variable.
    if (on_select) on_select();
}

// With 20 characters of 7 pixels and a line of 16 at 96 DPI this gives 140 + 18 + 8 = 166 by 16 +
// 8 = 24.
layout::Size DropDown::content_size(const layout::Scale& scale) {
    return {width_chars_ * char_width(font_, scale.dpi) + scale(ARROW_ROOM + 2 * FIELD_PAD),
            line_height(font_, scale.dpi) + scale(2 * FIELD_PAD)};
}

void DropDown::laid_out() {
    const layout::Scale s{dpi()};
    const int line = line_height(font_, s.dpi);
    SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font_handle(font_, s.dpi)), FALSE);
    // The field's height is its item height plus the control's own frame (3 pixels a side).
    SendMessageW(hwnd(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(1, rect().height - 6));
    // Index 0 stands for all items of the list, since they share one height; WM_MEASUREITEM has to
    // answer with the same sum.
    SendMessageW(hwnd(), CB_SETITEMHEIGHT, 0, line + s(4));
    // The window's height includes the dropped list.
    SetWindowPos(hwnd(), nullptr, 0, 0, rect().width, rect().height + s(LIST_HEIGHT),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void DropDown::paint_field() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    RECT client;
    GetClientRect(hwnd(), &client);
    // The field is put together in a bitmap and copied in one go, so no half-drawn state is seen.
    // Since WM_ERASEBKGND erases nothing, the fill has to cover the whole client area.
    HDC buffer = CreateCompatibleDC(dc);
    HBITMAP bitmap =
        CreateCompatibleBitmap(dc, std::max<int>(1, client.right), std::max<int>(1, client.bottom));
    HGDIOBJ old = SelectObject(buffer, bitmap);
    fill(buffer, client, field_bg_);

    const layout::Scale s{dpi()};
    const Color text_colour = IsWindowEnabled(hwnd()) ? fg_ : blend(field_bg_, fg_, 45);
    // The field shows its text, which new choices leave as it was until one is chosen.
    const std::string& text = variable_.get();
    if (!text.empty()) {
        const layout::Size size = measure_text(font_, s.dpi, text);
        // A long text is cut off where the arrow's part begins; the clipping is lifted again
        // before the arrow is drawn.
        IntersectClipRect(buffer, 0, 0, client.right - s(ARROW_ROOM), client.bottom);
        draw_text(buffer, font_, s.dpi, text, s(FIELD_PAD), (client.bottom - size.height) / 2, text_colour);
        SelectClipRgn(buffer, nullptr);
    }
    // The arrow: a small triangle pointing down.
    const int cx = client.right - s(ARROW_ROOM) / 2 - s(2), cy = client.bottom / 2;
    const int half = s(4);
    // In a field of 166 by 24 at 96 DPI, cx is 155, cy 12 and half 4, which gives the corners
    // (151, 10), (160, 10) and (155, 15). The added 1 makes up for the right and bottom edges that
    // a polygon filled without a pen leaves out.
    const POINT arrow[3] = {
        {cx - half, cy - half / 2}, {cx + half + 1, cy - half / 2}, {cx, cy + half / 2 + 1}};
    HGDIOBJ old_brush = SelectObject(buffer, brush_for(text_colour));
    HGDIOBJ old_pen = SelectObject(buffer, GetStockObject(NULL_PEN));
    Polygon(buffer, arrow, 3);
    SelectObject(buffer, old_pen);
    SelectObject(buffer, old_brush);
    if (shows_focus_cue()) {
        RECT focus{s(2), s(2), client.right - s(ARROW_ROOM), client.bottom - s(2)};
        SetTextColor(buffer, colorref(fg_));
        SetBkColor(buffer, colorref(field_bg_));
        DrawFocusRect(buffer, &focus);
    }

    BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(buffer, old);
    DeleteObject(bitmap);
    DeleteDC(buffer);
    EndPaint(hwnd(), &ps);
}

LRESULT DropDown::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            paint_field();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: {
            // The combo box goes first because it may draw its own field on these changes; the
            // repaint then puts ours over it, with the current focus cue and text colour.
            const LRESULT result = default_proc(msg, wp, lp);
            invalidate();
            return result;
        }
        default:
            break;
    }
    return default_proc(msg, wp, lp);
}

std::optional<LRESULT> DropDown::on_reflected(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        // With the list open, the arrow keys send CBN_SELCHANGE for each item they pass, which is
        // not yet a choice; the dropped state tells the two cases apart.
        case WM_COMMAND:
            // A choice: the list closed on one, or the keyboard moved it while the list was closed.
            if (HIWORD(wp) == CBN_SELENDOK ||
                (HIWORD(wp) == CBN_SELCHANGE && !SendMessageW(hwnd(), CB_GETDROPPEDSTATE, 0, 0))) {
                user_chose();
            }
            return 0;
        case WM_CTLCOLORLISTBOX: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, colorref(fg_));
            SetBkColor(dc, colorref(field_bg_));
            // The brush fills the part of the list that no item covers.
            return reinterpret_cast<LRESULT>(brush_for(field_bg_));
        }
        case WM_MEASUREITEM: {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
            item->itemHeight = static_cast<UINT>(line_height(font_, dpi()) + layout::Scale{dpi()}(4));
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            // The index is -1 when there is no item to draw. The upper bound matters in set_values
            // too, where values_ is replaced before the combo box gives up its old items.
            if (item->itemID == static_cast<UINT>(-1) || item->itemID >= values_.size()) return TRUE;
            // In the open list the item under the pointer is marked; the closed field we paint ourselves.
            const bool marked = (item->itemState & ODS_SELECTED) && !(item->itemState & ODS_COMBOBOXEDIT);
            const Color bg =
                marked ? marked_bg_ : (item->itemState & ODS_COMBOBOXEDIT ? select_bg_ : field_bg_);
            const Color fg = item->itemState & ODS_COMBOBOXEDIT ? select_fg_ : fg_;
            fill(item->hDC, item->rcItem, bg);
            const int d = dpi();
            const std::string& text = values_[item->itemID];
            const layout::Size size = measure_text(font_, d, text);
            // Centred in the item's height: a text 16 high in an item of 20 starts 2 pixels below
            // its top.
            draw_text(item->hDC, font_, d, text, item->rcItem.left + layout::Scale{d}(FIELD_PAD),
                      item->rcItem.top + (item->rcItem.bottom - item->rcItem.top - size.height) / 2, fg);
            return TRUE;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace toolkit
