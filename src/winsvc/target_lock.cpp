/*
 * Turns a target's path into the name of a lock and holds that lock while a TargetLock lives. Both
 * ways of taking it go through target_lock_name, so spellings that reduce to one name contend for
 * one lock.
 */
#include "winsvc/target_lock.h"

#include <cstdint>
#include <cstdio>

#include "winsvc/text_files.h"

namespace winsvc {

std::optional<TargetLock> TargetLock::take(const std::string& target) {
    const auto handle = os::try_lock(target_lock_name(target));
    if (!handle) return std::nullopt;
    return TargetLock(*handle);
}

std::optional<TargetLock> TargetLock::wait(const std::string& target, double seconds) {
    const double until = os::now() + seconds;
    for (;;) {
        // Tried before the clock is read, so even a wait of zero seconds makes one attempt.
        if (auto lock = take(target)) return lock;
        if (os::now() >= until) return std::nullopt;
        os::sleep(0.05);
    }
}

TargetLock::~TargetLock() {
    // A moved-from lock holds invalid_handle, so only its new owner unlocks.
    if (handle_ != os::invalid_handle) os::unlock(handle_);
}

std::string target_lock_name(const std::string& target) {
    std::string key = ascii_lower(target);
    while (key.size() > 3 && key.ends_with('\\')) key.pop_back();
    // The loop stops at three characters to keep a root's backslash; "E:" gains one here, so both
    // give "e:\".
    if (key.size() == 2 && key[1] == ':') key += '\\';
    // A path may be longer than a kernel object's name and holds backslashes, which a name may not:
    // its FNV-1a hash names it.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ull;
    char name[64];
    std::snprintf(name, sizeof name, "Local\\Brisvale-target-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

std::string busy_message(const std::string& target) {
    return "❌ " + target +
           " is being changed by another Brisvale window or command.\n\nNothing was changed. Try again "
           "when that job is done.";
}

}  // namespace winsvc
