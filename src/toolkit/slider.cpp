/*
 * Turns mouse and key messages into a value within a range and draws a trough with a thumb at the
 * matching place. Once the slider is built, its value changes only in move_to, which clamps it,
 * repaints and queues a report. thumb_rect maps a value to pixels and value_at maps pixels back;
 * both rest on the same travel, the trough's length less the thumb's. A drag starts with a press,
 * which records where the thumb is held and takes the mouse capture, and lasts until the release.
 */
#include "toolkit/slider.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "toolkit/event_loop.h"
#include "toolkit/paint.h"

namespace toolkit {

namespace {

constexpr int TROUGH = 15;  // the trough's height, pixels at 96 DPI
constexpr int THUMB = 30;   // the thumb's length

}  // namespace

Slider* Slider::create(Frame* parent, const CreateArgs& args) {
    auto* slider = new Slider();
    slider->from_ = args.from;
    // A reversed range shrinks to the single value `from`, because std::clamp needs a lower bound
    // no greater than the upper one.
    slider->to_ = std::max(args.from, args.to);
    slider->value_ = std::clamp(args.value, slider->from_, slider->to_);
    slider->length_ = args.length;
    slider->bg_ = args.bg;
    slider->fg_ = args.fg;
    slider->trough_ = args.trough;
    slider->focus_ring_ = args.focus_ring;
    slider->node_.pad = layout::margin(0, 2);
    slider->node_.place = args.place;
    slider->measure_as_leaf();
    slider->create_own(parent, WS_TABSTOP);
    // Built at a position: reported like any other.
    slider->report_later();
    return slider;
}

layout::Size Slider::content_size(const layout::Scale& scale) {
    return {scale(length_), scale(TROUGH)};
}

void Slider::set(int value) {
    move_to(value);
}

void Slider::move_to(int value) {
    value = std::clamp(value, from_, to_);
    if (value == value_) return;
    value_ = value;
    invalidate();
    report_later();
}

// Keeps at most one report queued. The flag is cleared before on_change runs, so a handler that
// calls set() with a new value queues a fresh report instead of losing it.
void Slider::report_later() {
    if (report_pending_) return;
    report_pending_ = true;
    post([this, alive = watch()] {
        if (!alive.alive()) return;
        report_pending_ = false;
        if (on_change) on_change(value_);
    });
}

RECT Slider::trough_rect() const {
    RECT client;
    GetClientRect(hwnd(), &client);
    const layout::Scale s{dpi()};
    const int top = (client.bottom - s(TROUGH)) / 2;
    return {0, top, client.right, top + s(TROUGH)};
}

RECT Slider::thumb_rect() const {
    const RECT trough = trough_rect();
    const layout::Scale s{dpi()};
    // At 96 DPI a 100 pixel trough leaves 70 pixels of travel, so value 50 of 0 to 100 puts the
    // thumb's left edge at 35.
    const int travel = std::max(0, static_cast<int>(trough.right - trough.left) - s(THUMB));
    const int x = to_ > from_ ? travel * (value_ - from_) / (to_ - from_) : 0;
    return {trough.left + x, trough.top + s(1), trough.left + x + s(THUMB), trough.bottom - s(1)};
}

// Takes the wanted left edge of the thumb, not the pointer's position. It rounds because
// thumb_rect cuts fractions off: with travel 70 and range 0 to 3, value 1 is drawn at 23, and 23 *
// 3 / 70 = 0.99 must give 1 again. The result can lie outside the range; move_to clamps it.
int Slider::value_at(int x) const {
    const RECT trough = trough_rect();
    const layout::Scale s{dpi()};
    const int travel = std::max(1, static_cast<int>(trough.right - trough.left) - s(THUMB));
    return from_ + static_cast<int>(std::lround(double(x - trough.left) * (to_ - from_) / travel));
}

void Slider::paint(HDC dc, const RECT&) {
    fill(dc, trough_rect(), trough_);
    const RECT thumb = thumb_rect();
    fill(dc, thumb, blend(trough_, fg_, dragging_ ? 65 : 45));
    if (focus_ring_ && shows_focus_cue()) ring(dc, thumb, fg_, std::max(1, layout::Scale{dpi()}(1)));
}

LRESULT Slider::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd());
            const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            const RECT thumb = thumb_rect();
            if (PtInRect(&thumb, p)) {
                // Held through the drag so that the thumb does not jump: grabbed 10 pixels in, a
                // pointer at 60 puts its left edge at 50.
                grab_offset_ = p.x - thumb.left;
            } else {
                // A press beside the thumb brings the thumb's middle there.
                grab_offset_ = layout::Scale{dpi()}(THUMB) / 2;
                move_to(value_at(p.x - grab_offset_));
            }
            dragging_ = true;
            // With the capture, motions and the release still arrive when the pointer has left the
            // slider.
            SetCapture(hwnd());
            invalidate();
            return 0;
        }
        case WM_MOUSEMOVE:
            if (dragging_) move_to(value_at(GET_X_LPARAM(lp) - grab_offset_));
            return 0;
        case WM_LBUTTONUP:
            dragging_ = false;
            ReleaseCapture();
            invalidate();
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_KEYDOWN: {
            // As a Windows track bar: a step with the arrows, a tenth of the range with Page Up and
            // Page Down, the ends with Home and End.
            const int page = std::max(1, (to_ - from_) / 10);
            switch (wp) {
                case VK_LEFT:
                case VK_DOWN:
                    move_to(value_ - 1);
                    break;
                case VK_RIGHT:
                case VK_UP:
                    move_to(value_ + 1);
                    break;
                case VK_PRIOR:
                    move_to(value_ + page);
                    break;
                case VK_NEXT:
                    move_to(value_ - page);
                    break;
                case VK_HOME:
                    move_to(from_);
                    break;
                case VK_END:
                    move_to(to_);
                    break;
                default:
                    break;
            }
            return 0;
        }
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

}  // namespace toolkit
