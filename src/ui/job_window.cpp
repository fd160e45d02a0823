#include "ui/job_window.h"

#include "toolkit/dialogs.h"
#include "toolkit/event_loop.h"
#include "ui/flat_btn.h"

namespace ui {

using namespace layout;

void JobWindow::_sec(const std::string& title) {
    Label::create(this, {.text = title,
                         .fg = ACCENT,
                         .bg = BG,
                         .font = bold_font(10),
                         .place = {.align = Align::start, .gap = above(14) + below(4)}});
    Frame::create(this, {.bg = OVERLAY, .height = 1, .place = {.align = Align::fill, .gap = below(8)}});
}

Label* JobWindow::_status_bar() {
    return Label::create(this, {.variable = status_v,
                                .fg = SUBTEXT,
                                .bg = STATUS_BG,
                                .font = mono(9),
                                .text_align = Align::start,
                                // A long line must not widen the window: the log has it whole.
                                .elide = true,
                                .pad = margin(10, 5),
                                .place = {.align = Align::fill, .gap = above(8)}});
}

void JobWindow::_start_job(Job job, Completion completion) {
    // 1-3. The bar, directly above the Apply button, moving; on screen before the job starts.
    if (apply_btn && apply_btn->parent() == progress->parent())
        progress->parent()->move_before(progress, apply_btn);
    progress->place({.align = Align::fill, .gap = below(8)});
    progress->set_visible(true);
    progress->start(10);
    // Painted now, not by handling pending events: a close waiting for this window must not run
    // in the middle of starting the job.
    paint_now(hwnd());

    // 4. The job's own log.
    StepLog* log = new StepLog(this);

    // 5. The callbacks: each posts a task holding its own copy of the texts; the worker never
    // touches a widget.
    const Watch window_alive = watch();
    const Watch log_alive = log->watch();
    winsvc::StatusCallback _status = [this, window_alive, log, log_alive](const std::string& msg) {
        post([this, window_alive, log, log_alive, msg] {
            if (!window_alive.alive()) return;
            status_v.set(msg);
            if (log_alive.alive()) log->log(msg);
        });
    };
    winsvc::DoneCallback _done = [this, window_alive, log, completion](bool ok, const std::string& msg) {
        post([this, window_alive, log, completion, ok, msg] {
            if (!window_alive.alive()) return;
            if (completion == Completion::apply) {
                _finish(ok, msg, log);
            } else {
                _finish_remove(ok, msg, log);
            }
        });
    };

    // 6. A detached worker: the program does not wait for it when it ends.
    std::thread([job = std::move(job), _status, _done] { job(_status, _done); }).detach();
}

void JobWindow::_finish(bool success, const std::string& msg, StepLog* log) {
    _complete(success, msg, log);
}

void JobWindow::_finish_remove(bool success, const std::string& msg, StepLog* log) {
    _complete(success, msg, log);
}

void JobWindow::_complete(bool success, const std::string& msg, StepLog* log) {
    progress->stop();
    progress->set_visible(false);
    // The log is the window's own, so it is alive while the window is.
    log->done();
    if (success) {
        const Watch alive = watch();
        show_info(this, "Success!", msg);
        if (alive.alive()) _refresh_after_success();
    } else {
        show_error(this, "Error", msg);
    }
}

}  // namespace ui
