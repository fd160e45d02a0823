// What every pipeline shares: its two callbacks, the account of where it was when it failed, and
// the single completion report.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace winsvc {

// One progress line; called on the pipeline's thread.
using StatusCallback = std::function<void(const std::string& line)>;
// The outcome; called exactly once, as the pipeline's last act.
using DoneCallback = std::function<void(bool ok, const std::string& message)>;

// Where a pipeline is: its name, its step and the operation under way. A failure's description
// is built from it, so it says truthfully where the failure arose.
class PipelineTrace {
public:
    explicit PipelineTrace(std::string pipeline) : pipeline_(std::move(pipeline)) {}

    void step(std::string step) {
        step_ = std::move(step);
        operation_.clear();
    }
    void operation(std::string operation) { operation_ = std::move(operation); }

    // "In apply_drive_icon, step 7 of 16 (Copying .ico to icons folder...), while copying ..."
    std::string describe() const;

private:
    std::string pipeline_;
    std::string step_;
    std::string operation_;
};

// "❌ Error: {e}" followed by a blank line and where it arose.
std::string error_message(const std::string& what, const PipelineTrace& trace);

// The message of whatever the pipeline caught (for a failure that is not a std::exception, a
// plain word of that).
std::string what_of(std::exception_ptr failure);

// The message of what `work` throws, or nothing when it succeeds: for the steps whose failure is
// only a warning. The warning is reported after this returns, so that a failing status_cb is
// never taken for a failure of the step.
template <class Work>
std::optional<std::string> failure_of(Work work) {
    try {
        work();
        return std::nullopt;
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Calls done_cb; a failure inside it is not let out, since a pipeline lets nothing out.
void finish(const DoneCallback& done_cb, bool ok, const std::string& message);

}  // namespace winsvc
