// Volume handles as CreateFileW on "\\.\L:" gives them, and the scripted answers of
// DeviceIoControl on them.
#include <stdexcept>

#include "platform/simulated/state.h"

using namespace sim::detail;

namespace sim {

// Keyed by the upper-case letter, as create_file() looks it up.
void script_volume(char letter, const VolumeScript& script) {
    std::lock_guard lock(mutex());
    machine().volume_scripts[upper(letter)] = script;
}

// Counts open volumes only; handles in `open_files` are not included.
int open_handle_count() {
    std::lock_guard lock(mutex());
    return static_cast<int>(machine().volumes.size());
}

}  // namespace sim

namespace os {

Handle create_file(const std::string& path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t flags) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"CreateFileW", path, hex(access), hex(share), hex(disposition), hex(flags)});
    if (path.size() != 6 || !path.starts_with("\\\\.\\") || path[5] != ':')
        throw std::logic_error("the simulated CreateFileW opens volumes (\\\\.\\L:) only, not '" + path +
                               "'");
    // In the six characters of "\\.\d:" the letter is at index 4 and the colon at 5.
    const char letter = upper(path[4]);
    const auto drive = m.drives.find(letter);
    // A letter without a script gets a default one here.
    const sim::VolumeScript& script = m.volume_scripts[letter];
    // A missing drive comes before missing media, and both before the script's own refusal.
    if (drive == m.drives.end()) {
        m.last_error = error_file_not_found;
    } else if (!drive->second.drive.media_present) {
        m.last_error = error_not_ready;
    } else if (!script.opens) {
        m.last_error = script.open_error;
    } else {
        const Handle handle = new_handle(m);
        m.volumes[handle] = letter;
        m.last_error = 0;
        return handle;
    }
    return invalid_handle;
}

// Fails only for an unknown handle or a code the script lists.
bool device_io_control(Handle handle, std::uint32_t code) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"DeviceIoControl", hex(code)});
    const auto volume = m.volumes.find(handle);
    if (volume == m.volumes.end()) {
        m.last_error = error_invalid_handle;
        return false;
    }
    // Looked up on each call, so a script replaced after the volume was opened applies to its open
    // handles too.
    const auto& failing = m.volume_scripts[volume->second].failing_codes;
    const auto failure = failing.find(code);
    // Success leaves the last error as it was.
    if (failure == failing.end()) return true;
    m.last_error = failure->second;
    return false;
}

// Reading the error does not clear it.
unsigned long get_last_error() {
    std::lock_guard lock(mutex());
    machine().record.push_back({"GetLastError"});
    return machine().last_error;
}

void close_handle(Handle handle) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    // A file's handle is closed unrecorded, as no file call is recorded.
    if (m.open_files.erase(handle)) return;
    m.record.push_back({"CloseHandle"});
    // An unknown handle, such as one closed twice, is recorded and then sets the error.
    if (!m.volumes.erase(handle)) m.last_error = error_invalid_handle;
}

}  // namespace os
