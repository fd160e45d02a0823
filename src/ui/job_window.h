// A window that runs jobs: the job runner, which runs a pipeline on a worker thread with a live
// StepLog, with the section header `_sec` and the status bar that show its progress. The tool
// windows are such windows.
#pragma once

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
    // What a job uses of its window: the bar shown above the Apply button while a job runs, the
    // Apply button, and the status bar's text.
    ProgressBar* progress = nullptr;
    Button* apply_btn = nullptr;
    StringVar status_v{"Ready"};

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
    explicit JobWindow(const CreateArgs& args) : Window(args) {}
    // The window's refresh once the "Success!" box is dismissed.
    virtual void _refresh_after_success() = 0;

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
};

}  // namespace ui
