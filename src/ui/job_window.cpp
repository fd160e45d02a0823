#include "ui/job_window.h"

#include <mutex>
#include <vector>

#include "toolkit/dialogs.h"
#include "toolkit/event_loop.h"
#include "ui/flat_btn.h"
#include "ui/report_box.h"

namespace ui {

using namespace layout;

namespace {

std::mutex workers_mutex;
int workers = 0;

// Signalled while no worker runs.
HANDLE idle_event() {
    static const HANDLE idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return idle;
}

void worker_started() {
    std::lock_guard lock(workers_mutex);
    if (workers++ == 0) ResetEvent(idle_event());
}

void worker_ended() {
    std::lock_guard lock(workers_mutex);
    if (--workers == 0) SetEvent(idle_event());
}

}  // namespace

void start_worker(std::function<void()> work) {
    worker_started();
    std::thread([work = std::move(work)] {
        // Counted out however the work ends, so that the program never waits for it in vain.
        struct Ended {
            ~Ended() { worker_ended(); }
        } ended;
        work();
    }).detach();
}

int running_workers() {
    std::lock_guard lock(workers_mutex);
    return workers;
}

void wait_for_workers() {
    const HANDLE idle = idle_event();
    // A worker may send a message to the thread's windows (a broadcast, say) and wait for it.
    while (MsgWaitForMultipleObjects(1, &idle, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

JobWindow::JobWindow(const CreateArgs& args) : Window(args) {
    on_close = [this] { _request_close(); };
}

void JobWindow::_job_action(const std::function<void()>& action) {
    // A second click, queued behind the first or made while its question is up, does nothing.
    if (busy()) return;
    const Watch alive = watch();
    asking_ = true;
    _set_job_buttons(false);
    action();
    if (!alive.alive()) return;
    asking_ = false;
    if (job_running_) return;  // the job gives the buttons back when it has ended
    // Answered No, or a check failed: no job.
    if (close_pending_) return _close_now();
    _set_job_buttons(true);
}

void JobWindow::_request_close() {
    if (!busy()) return _close_now();
    close_pending_ = true;
    status_v.set(CLOSING_TEXT);
}

void JobWindow::_set_job_buttons(bool enabled) {
    for (Button* button : {apply_btn, remove_btn, third_job_btn})
        if (button) button->set_enabled(enabled);
}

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
    // One job at a time, however it was asked for.
    if (job_running_) return;
    job_running_ = true;
    _set_job_buttons(false);
    // 1-3. The bar, in the place above the Apply button that the window keeps for it, moving; on
    // screen before the job starts.
    progress->start(10);
    // Painted now, not by handling pending events: a close waiting for this window must not run
    // in the middle of starting the job.
    paint_now(hwnd());

    // 4. The job's own log, clear of the bar and of the buttons that the user may want next.
    std::vector<Widget*> keep_clear{progress};
    for (Button* button : {apply_btn, remove_btn})
        if (button) keep_clear.push_back(button);
    StepLog* log = new StepLog(this, "Progress", keep_clear);

    // 5. The callbacks: each posts a task holding its own copy of the texts; the worker never
    // touches a widget.
    const Watch window_alive = watch();
    const Watch log_alive = log->watch();
    winsvc::StatusCallback _status = [this, window_alive, log, log_alive](const std::string& msg) {
        post([this, window_alive, log, log_alive, msg] {
            if (!window_alive.alive()) return;
            // The status bar keeps saying that the window closes; the log has every line.
            if (!close_pending_) status_v.set(msg);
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

    // 6. A detached worker, counted: the program waits for it before it ends.
    start_worker([job = std::move(job), _status, _done] { job(_status, _done); });
}

void JobWindow::_finish(bool success, const std::string& msg, StepLog* log) {
    _complete(success, msg, log);
}

void JobWindow::_finish_remove(bool success, const std::string& msg, StepLog* log) {
    _complete(success, msg, log);
}

void JobWindow::_complete(bool success, const std::string& msg, StepLog* log) {
    progress->stop();
    // The log is the window's own, so it is alive while the window is.
    log->done();
    const Watch alive = watch();
    if (success) {
        show_report(this, "Success!", msg, ReportKind::success);
    } else {
        show_report(this, "Error", msg, ReportKind::error);
    }
    if (!alive.alive()) return;
    // The job has ended once its outcome has been seen: a close put off meanwhile comes now.
    job_running_ = false;
    if (close_pending_) return _close_now();
    if (success)
        _refresh_after_success();
    else
        _refresh_after_failure();
    if (alive.alive()) _set_job_buttons(true);
}

}  // namespace ui
