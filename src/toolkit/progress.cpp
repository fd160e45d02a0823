#include "toolkit/progress.h"

#include <algorithm>

#include "toolkit/paint.h"

namespace toolkit {

namespace {

constexpr UINT_PTR TIMER_ID = 1;
constexpr int STEP = 3;  // pixels at 96 DPI the segment moves each interval

}  // namespace

ProgressBar* ProgressBar::create(Frame* parent, const CreateArgs& args) {
    auto* bar = new ProgressBar();
    bar->node_.width = args.length;
    bar->node_.height = args.thickness;
    bar->node_.place = args.place;
    bar->trough_ = args.trough;
    bar->bar_ = args.bar;
    bar->create_own(parent);
    return bar;
}

void ProgressBar::start(int interval_ms) {
    running_ = true;
    step_ = 0;
    SetTimer(hwnd(), TIMER_ID, static_cast<UINT>(interval_ms), nullptr);
    invalidate();
}

void ProgressBar::stop() {
    running_ = false;
    KillTimer(hwnd(), TIMER_ID);
    invalidate();
}

LRESULT ProgressBar::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == TIMER_ID) {
        ++step_;
        invalidate();
        return 0;
    }
    return Widget::on_message(msg, wp, lp);
}

void ProgressBar::paint(HDC dc, const RECT& client) {
    if (!running_) return;  // its room only: the background behind it
    fill(dc, client, trough_);
    // A quarter of the trough long, it enters at the left, leaves at the right and comes round again.
    const int width = client.right - client.left;
    const int segment = std::max(1, width / 4);
    const int travel = width + segment;
    const int moved = static_cast<int>(static_cast<long long>(step_) * layout::Scale{dpi()}(STEP) % travel);
    RECT r{client.left + moved - segment, client.top, client.left + moved, client.bottom};
    r.left = std::max(r.left, client.left);
    r.right = std::min(r.right, client.right);
    if (r.right > r.left) fill(dc, r, bar_);
}

}  // namespace toolkit
