// Files read through a handle, as CreateFileW, GetFileType, GetFileInformationByHandle and ReadFile
// give them: files and folders on the drives, and the devices that Windows names in its device
// namespace.
#include <stdexcept>

#include "platform/simulated/state.h"

using namespace sim::detail;

namespace sim {

// The total covers whole-file reads through os::read_file as well as pieces read through a handle,
// since both add to the same counter.
std::uint64_t bytes_read() {
    std::lock_guard lock(mutex());
    return machine().bytes_read;
}

int open_file_count() {
    std::lock_guard lock(mutex());
    return static_cast<int>(machine().open_files.size());
}

// The limit is stored as an absolute total: with 100 bytes already read, an argument of 50 sets it
// to 150. Without a value the limit is lifted. Only read_file_at checks it, although os::read_file
// also uses it up.
void drive_gone_after(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.read_limit = bytes ? std::optional(m.bytes_read + *bytes) : std::nullopt;
}

}  // namespace sim

namespace os {

Handle open_for_reading(const std::string& path) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const std::string operation = "Cannot read '" + path + "'";
    if (!is_plain_path(path)) fail_with(operation, error_invalid_name);
    // Opening is a counted call, so an injected fault or crash can strike here; later reads
    // through the handle are not counted.
    if (const auto fault = count_call(m)) fail_with(operation, *fault);

    // Resolving first turns a name such as "E:\COM1" into "\\.\COM1", which the loop below then
    // recognises as a device.
    std::string resolved = full_path_in(m, path);
    for (const char* prefix : {"\\\\.\\", "\\\\?\\"}) {
        if (!resolved.starts_with(prefix)) continue;
        // A drive's file through the device namespace is that file; anything else there is a device.
        const std::string rest = resolved.substr(4);
        // "\\?\E:\a.txt" leaves "E:\a.txt" and goes on as an ordinary file, while "COM1" fails the
        // test and becomes a device handle with no stream behind it.
        if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') {
            resolved = rest;
            break;
        }
        OpenFile device;
        device.type = rest.starts_with("pipe\\") ? file_type_pipe : file_type_char;
        const Handle handle = new_handle(m);
        m.open_files[handle] = std::move(device);
        return handle;
    }

    const Location loc = locate(m, resolved);
    std::error_code ec;
    if (loc.error || !fs::exists(fs::symlink_status(loc.host, ec))) {
        // A missing entry gives error_file_not_found when its parent folder exists, else
        // error_path_not_found; a location error takes precedence over both.
        const bool in_folder = !loc.error && fs::is_directory(loc.host.parent_path(), ec);
        fail_with(operation, loc.error ? loc.error : in_folder ? error_file_not_found : error_path_not_found);
    }
    OpenFile file;
    file.key = loc.key;
    file.folder = fs::is_directory(loc.host, ec);
    if (!file.folder) {
        file.in = std::make_shared<std::ifstream>(loc.host, std::ios::binary);
        if (!*file.in) fail_with(operation, error_access_denied);
    }
    const Handle handle = new_handle(m);
    m.open_files[handle] = std::move(file);
    return handle;
}

std::uint32_t get_file_type(Handle file) {
    std::lock_guard lock(mutex());
    const auto found = machine().open_files.find(file);
    return found == machine().open_files.end() ? file_type_unknown : found->second.type;
}

FileInformation get_file_information(Handle file) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const auto found = m.open_files.find(file);
    if (found == m.open_files.end()) fail_with("GetFileInformationByHandle", error_invalid_handle);
    const OpenFile& open = found->second;
    if (open.type != file_type_disk) fail_with("GetFileInformationByHandle", error_invalid_parameter);
    // The key is located again on every call, so a drive whose media has gone since the open fails
    // here.
    const Location loc = locate(m, open.key);
    if (loc.error) fail_with("GetFileInformationByHandle", error_not_ready);
    std::error_code ec;
    FileInformation info{attributes_of(m, loc.key), 0};
    if (open.folder) {
        info.attributes |= file_attribute_directory;
    } else {
        info.size = fs::file_size(loc.host, ec);
        if (ec) fail_with("GetFileInformationByHandle", error_not_ready);
    }
    // Only a file with no recorded attributes gets here with zero, because a folder already
    // carries its directory bit.
    if (!info.attributes) info.attributes = file_attribute_archive;
    return info;
}

std::size_t read_file_at(Handle file, std::uint64_t offset, void* into, std::size_t count) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const auto found = m.open_files.find(file);
    if (found == m.open_files.end()) fail_with("ReadFile", error_invalid_handle);
    OpenFile& open = found->second;
    // This is no os::Error, so a handler for failed platform calls does not swallow it.
    if (open.type != file_type_disk)
        throw std::logic_error("a simulated device is read: on Windows the read would wait for the device");
    if (open.folder) fail_with("ReadFile", error_invalid_parameter);
    // The requested count is tested, not what the file still holds: with 100 bytes read and a
    // limit of 150, asking for 64 fails outright and reads nothing.
    if (locate(m, open.key).error || (m.read_limit && m.bytes_read + count > *m.read_limit))
        fail_with("ReadFile", error_not_ready);
    std::ifstream& in = *open.in;
    // An earlier read that hit the end leaves the stream failed, and without this the seek and
    // read would do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
    const auto read = static_cast<std::size_t>(in.gcount());
    m.bytes_read += read;
    return read;
}

}  // namespace os
