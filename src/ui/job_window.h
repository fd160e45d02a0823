// A window that runs jobs: the job runner, which runs a pipeline on a worker thread with a live
// StepLog, with the section header `_sec` and the status bar that show its progress. The tool
// windows are such windows.
//
// One job at a time: from the click on Apply or "Remove Icon" (its questions included) until the
// job's outcome box is dismissed, both buttons are disabled and a close is put off, so that the
// outcome is always shown; the window goes once it has been.
#pragma once

#include <functional>
#include <thread>

#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/progress.h"
#include "toolkit/widget.h"
#include "ui/step_log.h"
#include "ui/theme.h"
#include "winsvc/pipeline.h"

namespace ui {

class JobWindow : public Window {
public:
    // What a job uses of its window: the bar above the Apply button, which runs while a job does
    // (the window lays it out in its place and keeps its room between jobs), the buttons that start
    // jobs (disabled meanwhile), and the status bar's text.
    ProgressBar* progress = nullptr;
    Button* apply_btn = nullptr;
    Button* remove_btn = nullptr;
    Button* third_job_btn = nullptr;  // a window's own further job (the folder tool's Restart Explorer)
    StringVar status_v{"Ready"};

    // The status bar's text while a close waits for the job.
    static constexpr const char* CLOSING_TEXT = "Closing when the job is done…";

    // Runs what a job button does (its checks and questions, then usually a job), unless an action
    // or a job is already underway, in which case it does nothing.
    void _job_action(const std::function<void()>& action);
    // An action's questions or its job are underway.
    bool busy() const { return asking_ || job_running_; }
    // The close box: closes now, or says so in the status bar and closes once the job has ended.
    void _request_close();
    bool closing() const { return close_pending_; }

    // Appends a section header: the title, and a rule under it.
    void _sec(const std::string& title);
    // Appends the status bar, showing status_v.
    Label* _status_bar();

    // Starts a job that runs target_fn(args..., _status, _done) on a new worker thread; returns at
    // once. The arguments are copied for the worker, which reads nothing else.
    template <class Target, class... Args>
    void _run_pipeline(Target target_fn, Args... args) {
        _start_job(bind_job(target_fn, std::move(args)...), Completion::apply);
    }
    // The same for a removal, which completes through _finish_remove.
    template <class Target, class... Args>
    void _run_removal(Target target_fn, Args... args) {
        _start_job(bind_job(target_fn, std::move(args)...), Completion::remove);
    }

    // The completion, on the UI thread.
    void _finish(bool success, const std::string& msg, StepLog* log);
    void _finish_remove(bool success, const std::string& msg, StepLog* log);

protected:
    explicit JobWindow(const CreateArgs& args);
    // The window's refresh once the "Success!" box is dismissed.
    virtual void _refresh_after_success() = 0;
    // After the "Error" box: for a job that may have changed some targets before it failed.
    virtual void _refresh_after_failure() {}
    // How the window goes when nothing holds it any more.
    virtual void _close_now() { destroy(); }

private:
    using Job = std::function<void(const winsvc::StatusCallback&, const winsvc::DoneCallback&)>;
    enum class Completion { apply, remove };

    template <class Target, class... Args>
    static Job bind_job(Target target_fn, Args... args) {
        return [target_fn, args...](const winsvc::StatusCallback& status, const winsvc::DoneCallback& done) {
            target_fn(args..., status, done);
        };
    }
    void _start_job(Job job, Completion completion);
    void _complete(bool success, const std::string& msg, StepLog* log);
    void _set_job_buttons(bool enabled);

    bool asking_ = false;
    bool job_running_ = false;
    bool close_pending_ = false;
};

// Runs `work` on a detached worker thread, counted until it returns however it ends: the jobs, and
// the reading of a picture. The worker reaches the UI thread only by posting a task.
void start_worker(std::function<void()> work);

// The worker threads still running, in any window (or in none: a window destroyed by its owner
// leaves its worker to finish).
int running_workers();
// Returns once no worker runs; the program calls it before it ends, so that no worker is cut
// off halfway through changing a drive or a folder. Messages sent to the thread are served
// meanwhile.
void wait_for_workers();

}  // namespace ui
