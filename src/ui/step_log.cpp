#include "ui/step_log.h"

#include "toolkit/dpi.h"
#include "toolkit/event_loop.h"
#include "winsvc/shell_services.h"

namespace ui {

using namespace layout;

StepLog::StepLog(Window* parent, const std::string& title)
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
    txt = TextView::create(
        this, {.width_chars = 72, .height_lines = 20, .fg = GREEN, .bg = SURFACE, .font = mono(9)});
    if (parent) {
        const POINT origin = parent->position();
        const Scale s = scale_for(parent->hwnd());
        move_to({origin.x + s(50), origin.y + s(20)});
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
