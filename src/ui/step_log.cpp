#include "ui/step_log.h"

#include "toolkit/dpi.h"
#include "toolkit/event_loop.h"
#include "winsvc/shell_services.h"

namespace ui {

using namespace layout;

namespace {

layout::Rect screen_rect(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

StepLog::StepLog(Window* parent, const std::string& title, const std::vector<Widget*>& keep_clear)
    : Window({.title = title, .owner = parent, .bg = BG, .pad = margin(16, 14)}) {
    // The close box does nothing while the job runs.
    on_close = [this] {
        if (done_) destroy();
    };
    on_escape = on_close;
    heading = Label::create(this, {.text = "Live Progress  (Windows " + winsvc::WIN_VER + ")",
                                   .fg = ACCENT,
                                   .font = bold_font(11),
                                   .place = {.align = Align::start, .gap = below(6)}});
    // A long job's log follows its end; the bar shows where that is, and takes the user back.
    txt = TextView::create(this, {.width_chars = 72,
                                  .height_lines = 20,
                                  .scroll_bar = true,
                                  .fg = GREEN,
                                  .bg = SURFACE,
                                  .font = mono(9)});
    if (parent) {
        relayout();  // its size, to find it a place
        const layout::Rect me = screen_rect(hwnd());
        const RECT work = work_area_for(parent->hwnd());
        std::vector<layout::Rect> clear;
        for (Widget* widget : keep_clear) clear.push_back(screen_rect(widget->hwnd()));
        const layout::Rect at =
            layout::open_beside(screen_rect(parent->hwnd()), {me.width, me.height},
                                {work.left, work.top, work.right - work.left, work.bottom - work.top}, clear,
                                scale_for(parent->hwnd())(8));
        move_to({at.x, at.y});
    }
    show();
    // On screen before the job starts; only painted, so that no other window's events run here.
    paint_now(hwnd());
}

void StepLog::log(const std::string& msg) {
    txt->append(msg + "\n");
    txt->see_end();
    paint_now(hwnd());
}

void StepLog::done() {
    done_ = true;
    log("\n─── Click X to close ───");
}

}  // namespace ui
