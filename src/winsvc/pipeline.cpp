#include "winsvc/pipeline.h"

namespace winsvc {

std::string PipelineTrace::describe() const {
    std::string text = "In " + pipeline_;
    if (!step_.empty()) text += ", " + step_;
    if (!operation_.empty()) text += ", while " + operation_;
    return text + ".";
}

std::string error_message(const std::string& what, const PipelineTrace& trace) {
    return "❌ Error: " + what + "\n\n" + trace.describe();
}

std::string what_of(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

void finish(const DoneCallback& done_cb, bool ok, const std::string& message) {
    try {
        done_cb(ok, message);
    } catch (...) {
        // The report has been handed over; what the receiver does with it is its own affair.
    }
}

}  // namespace winsvc
