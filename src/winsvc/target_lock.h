// One worker per drive or folder, across every window and process of the session: two jobs
// changing the same files at once would each undo the other's work.
#pragma once

#include <optional>
#include <string>

#include "platform/os.h"

namespace winsvc {

class TargetLock {
public:
    // The lock of `target` (a drive's root or a folder's full path, as the pipelines name it);
    // absent when another job holds it.
    static std::optional<TargetLock> take(const std::string& target);
    // The same, waiting for another job to let it go, at most `seconds`: for what jobs of several
    // targets share for a moment (a folder of the store).
    static std::optional<TargetLock> wait(const std::string& target, double seconds);

    TargetLock(TargetLock&& other) noexcept : handle_(other.handle_) { other.handle_ = os::invalid_handle; }
    TargetLock& operator=(TargetLock&&) = delete;
    TargetLock(const TargetLock&) = delete;
    ~TargetLock();

private:
    explicit TargetLock(os::Handle handle) : handle_(handle) {}
    os::Handle handle_;
};

// The lock's name: the same for every spelling of the target that Windows takes as the same
// (letter case, a trailing backslash).
std::string target_lock_name(const std::string& target);

// "❌ {target} is being changed by another Brisvale window or command..." for the job that finds
// the lock taken.
std::string busy_message(const std::string& target);

}  // namespace winsvc
