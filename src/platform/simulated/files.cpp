// Windows paths on host folders, the R/H/S attributes beside them, and the file calls with the
// refusals Windows makes.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/simulated/state.h"

namespace sim::detail {

namespace {

struct WindowsPath {
    char letter;
    std::vector<std::string> parts;
    std::string key;
};

std::optional<WindowsPath> parse(const std::string& given) {
    // Windows' calls take C strings: whatever follows a NUL never reaches them.
    std::string path = given.substr(0, given.find('\0'));
    // "\\?\E:\..." names an entry exactly as spelt, as a name that ends in a dot needs.
    if (path.starts_with("\\\\?\\")) path.erase(0, 4);
    if (path.size() < 2 || path[1] != ':' || upper(path[0]) < 'A' || upper(path[0]) > 'Z')
        return std::nullopt;
    WindowsPath parsed{upper(path[0]), {}, {}};
    std::string part;
    auto take = [&] {
        if (part == "..") {
            if (!parsed.parts.empty()) parsed.parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parsed.parts.push_back(part);
        }
        part.clear();
    };
    for (std::size_t i = 2; i < path.size(); ++i) {
        if (path[i] == '\\' || path[i] == '/')
            take();
        else
            part += path[i];
    }
    take();
    parsed.key = {static_cast<char>(parsed.letter - 'A' + 'a'), ':'};
    for (const std::string& p : parsed.parts) parsed.key += '\\' + lower(p);
    return parsed;
}

// The entry called `name` in a host folder: that exact name if present, else one equal to it but
// for case, else the name as given (a new entry keeps its spelling).
fs::path child(const fs::path& folder, const std::string& name) {
    fs::path exact = folder / to_host(name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
        if (iequals(from_host(entry->path().filename()), name)) return entry->path();
    return exact;
}

std::string key_of(const std::string& path) {
    const auto parsed = parse(path);
    if (!parsed) throw std::logic_error("not a drive path: '" + path + "'");
    return parsed->key;
}

bool present(const Location& loc) {
    std::error_code ec;
    return !loc.error && fs::exists(fs::symlink_status(loc.host, ec));
}

bool folder_at(const Location& loc) {
    std::error_code ec;
    return !loc.error && fs::is_directory(loc.host, ec);
}

// What Windows reports for an entry that is not there: 2 when its folder exists, else 3.
unsigned long missing_code(const Location& loc) {
    if (loc.error) return loc.error;
    std::error_code ec;
    return fs::is_directory(loc.host.parent_path(), ec) ? os::error_file_not_found : os::error_path_not_found;
}

// Creating an entry needs its folder.
void require_folder_for(const Location& loc, const std::string& operation) {
    if (!present(loc) && missing_code(loc) != os::error_file_not_found)
        fail_with(operation, missing_code(loc));
}

// The error a refusal of the entry gives: the test's, or access denied.
unsigned long refusal(const Machine& m, const std::string& key) {
    const auto found = m.denied.find(key);
    return found == m.denied.end() ? os::error_access_denied : found->second;
}

// Windows will not replace or remove the entry: the test denied it, or it has one of `attributes`.
bool guarded(const Machine& m, const std::string& key, unsigned attributes) {
    return (attributes_of(m, key) & attributes) || m.denied.contains(key);
}

void forget(Machine& m, const std::string& key) {
    std::erase_if(m.attributes, [&](const auto& entry) { return within(entry.first, key); });
}

bool remove_entry(Machine& m, const fs::path& host, const std::string& key);

// Best effort; whether the folder is empty afterwards.
bool remove_children(Machine& m, const fs::path& folder, const std::string& key) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
        entries.push_back(entry->path());
    bool emptied = !ec;
    for (const fs::path& entry : entries)
        if (!remove_entry(m, entry, key + '\\' + lower(from_host(entry.filename())))) emptied = false;
    return emptied;
}

// A link (symlink_status does not follow it) is removed as itself, never entered.
bool remove_entry(Machine& m, const fs::path& host, const std::string& key) {
    std::error_code ec;
    const bool emptied = !fs::is_directory(fs::symlink_status(host, ec)) || remove_children(m, host, key);
    if (!emptied || guarded(m, key, READONLY) || !fs::remove(host, ec)) return false;
    forget(m, key);
    return true;
}

const std::string& key_in(const std::string& key) {
    return key;
}
template <class Value>
const std::string& key_in(const std::pair<const std::string, Value>& entry) {
    return entry.first;
}

// The records (by key, or keys alone) of what lay at or below `from` now stand for the same names
// below `to`, as after a rename of the folder.
template <class Records>
void rekey(Records& records, const std::string& from, const std::string& to) {
    Records moved;
    for (auto it = records.begin(); it != records.end();) {
        const std::string& key = key_in(*it);
        if (!within(key, from)) {
            ++it;
            continue;
        }
        auto node = records.extract(it++);
        if constexpr (requires { node.key(); })
            node.key() = to + node.key().substr(from.size());
        else
            node.value() = to + node.value().substr(from.size());
        moved.insert(std::move(node));
    }
    moved.merge(records);
    records.swap(moved);
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// A counted call: a crash stops it here; an injected fault fails it here.
void counted(Machine& m, const std::string& operation) {
    if (const auto fault = count_call(m)) fail_with(operation, *fault);
}

// Writes bytes to a host file from its start; with an injected fault only the first half, then
// fails as a full disk does.
void write_host(Machine& m, const fs::path& host, const std::string& bytes, std::ios::openmode mode,
                const std::string& operation) {
    const auto fault = count_call(m);
    const std::size_t size = fault ? bytes.size() / 2 : bytes.size();
    std::ofstream out(host, std::ios::binary | mode);
    out.write(bytes.data(), static_cast<std::streamsize>(size));
    if (fault) fail_with(operation, *fault);
    if (!out) fail_with(operation, os::error_access_denied);
}

// The calls refuse what is no path at all (os::is_plain_path).
void require_plain(const std::string& path, const std::string& operation) {
    if (!os::is_plain_path(path)) fail_with(operation, os::error_invalid_name);
}

// GetFullPathNameW's rules for the part below a root ("E:" or "\\server\share").
std::string normalised(const std::string& root, const std::string& rest) {
    std::vector<std::string> parts;
    std::string part;
    const auto take = [&] {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            // A single trailing dot goes; "a.." and "..." stay names.
            if (part.ends_with('.') && !part.ends_with("..")) part.pop_back();
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : rest) {
        if (c == '\\')
            take();
        else
            part += c;
    }
    take();
    std::string path = root + "\\";
    for (std::size_t i = 0; i < parts.size(); ++i) path += (i ? "\\" : "") + parts[i];
    if (!parts.empty() && rest.ends_with('\\')) return path + "\\";
    // Without a trailing separator, trailing dots and spaces go, but never into the root.
    while (path.size() > root.size() + 1 && (path.back() == '.' || path.back() == ' ')) path.pop_back();
    return path;
}

// A last part that names a device ("COM1", "nul.txt", "CON .log", "LPT1:") is that device
// wherever it stands: "\\.\" and the name, as GetFullPathNameW gives it. UNC paths have none.
std::string device_or(const std::string& full) {
    const std::string name = full.substr(full.rfind('\\') + 1);
    std::string base = name.substr(0, name.find_first_of(".:"));
    while (base.ends_with(' ')) base.pop_back();
    std::string device = base;
    for (char& c : device) c = upper(c);
    const bool numbered = device.size() == 4 && (device.starts_with("COM") || device.starts_with("LPT")) &&
                          device[3] >= '1' && device[3] <= '9';
    for (const char* fixed : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (device == fixed) return "\\\\.\\" + base;
    return numbered ? "\\\\.\\" + base : full;
}

}  // namespace

Location locate(const Machine& m, const std::string& windows_path) {
    Location loc;
    const auto parsed = parse(windows_path);
    const auto drive = parsed ? m.drives.find(parsed->letter) : m.drives.end();
    if (drive == m.drives.end()) {
        loc.error = os::error_path_not_found;
        if (parsed) loc.key = parsed->key;
        return loc;
    }
    loc.key = parsed->key;
    loc.parts = parsed->parts;
    loc.root = drive->second.root;
    loc.host = loc.root;
    for (const std::string& part : loc.parts) loc.host = child(loc.host, part);
    if (!drive->second.drive.media_present) loc.error = error_not_ready;
    return loc;
}

bool within(const std::string& key, const std::string& top) {
    return key.starts_with(top) && (key.size() == top.size() || key[top.size()] == '\\');
}

unsigned attributes_of(const Machine& m, const std::string& key) {
    const auto found = m.attributes.find(key);
    return found == m.attributes.end() ? 0 : found->second;
}

void set_attributes_of(Machine& m, const std::string& key, unsigned attributes) {
    attributes &= READONLY | HIDDEN | SYSTEM;
    if (attributes)
        m.attributes[key] = attributes;
    else
        m.attributes.erase(key);
}

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

std::string host_path(const std::string& windows_path) {
    std::lock_guard lock(mutex());
    const Location loc = locate(machine(), windows_path);
    if (loc.host.empty()) throw std::logic_error("not on a simulated drive: '" + windows_path + "'");
    return from_host(loc.host);
}

unsigned attributes(const std::string& path) {
    std::lock_guard lock(mutex());
    return attributes_of(machine(), key_of(path));
}

void set_attributes(const std::string& path, unsigned attributes) {
    std::lock_guard lock(mutex());
    set_attributes_of(machine(), key_of(path), attributes);
}

void deny_access(const std::string& path) {
    std::lock_guard lock(mutex());
    machine().denied[key_of(path)] = os::error_access_denied;
}

void hold_open(const std::string& path) {
    std::lock_guard lock(mutex());
    machine().denied[key_of(path)] = os::error_sharing_violation;
}

std::string detail::full_path_in(const Machine& m, const std::string& path) {
    const std::string operation = "Cannot find the full path of " + quoted(path);
    require_plain(path, operation);
    if (path.empty()) fail_with(operation, os::error_invalid_name);
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
    // "\\?\" and "\\.\": the device namespace, resolved below its prefix (".." stops there, a final
    // dot goes), as GetFullPathNameW does. Only the file calls take an exact "\\?\" path literally.
    if (p.starts_with("\\\\?\\") || p.starts_with("\\\\.\\")) return normalised(p.substr(0, 3), p.substr(3));
    const std::string& current = m.current_folder;
    if (p.starts_with("\\\\")) {
        // \\server\share\rest
        const std::size_t server_end = p.find('\\', 2);
        const std::size_t share_end =
            server_end == std::string::npos ? p.size() : p.find('\\', server_end + 1);
        const std::size_t end = share_end == std::string::npos ? p.size() : share_end;
        return normalised(p.substr(0, end), p.substr(end));
    }
    if (p.size() >= 2 && p[1] == ':') {
        const std::string drive{p[0], ':'};  // its letter's case as given, as Windows keeps it
        if (p.size() > 2 && p[2] == '\\') return device_or(normalised(drive, p.substr(2)));
        // "D:x": relative to that drive's current folder, its root unless it is the current drive.
        const std::string base = upper(current[0]) == upper(drive[0]) ? current.substr(2) : "";
        return device_or(normalised(drive, base + "\\" + p.substr(2)));
    }
    if (p.starts_with('\\')) return device_or(normalised(current.substr(0, 2), p));
    return device_or(normalised(current.substr(0, 2), current.substr(2) + "\\" + p));
}

}  // namespace sim

namespace os {

std::string full_path(const std::string& path) {
    std::lock_guard lock(mutex());
    return sim::detail::full_path_in(machine(), path);
}

bool exists(const std::string& path) {
    std::lock_guard lock(mutex());
    return is_plain_path(path) && present(locate(machine(), path));
}

bool is_file(const std::string& path) {
    std::lock_guard lock(mutex());
    if (!is_plain_path(path)) return false;
    const Location loc = locate(machine(), path);
    return present(loc) && !folder_at(loc);
}

bool is_folder(const std::string& path) {
    std::lock_guard lock(mutex());
    return is_plain_path(path) && folder_at(locate(machine(), path));
}

bool is_link(const std::string& path) {
    std::lock_guard lock(mutex());
    if (!is_plain_path(path)) return false;
    const Location loc = locate(machine(), path);
    std::error_code ec;
    return !loc.error && fs::is_symlink(fs::symlink_status(loc.host, ec));
}

void create_folders(const std::string& path) {
    std::lock_guard lock(mutex());
    const Location loc = locate(machine(), path);
    const std::string operation = "Cannot create folder " + quoted(path);
    require_plain(path, operation);
    counted(machine(), operation);
    if (loc.error) fail_with(operation, loc.error);
    // A denied folder that is not there yet cannot be made, as where this user may not create it.
    std::error_code denied_ec;
    if (machine().denied.contains(loc.key) && !fs::is_directory(loc.host, denied_ec))
        fail_with(operation, refusal(machine(), loc.key));
    fs::path folder = loc.root;
    for (const std::string& part : loc.parts) {
        folder = child(folder, part);
        std::error_code ec;
        if (fs::is_directory(folder, ec)) continue;
        if (fs::exists(fs::symlink_status(folder, ec))) fail_with(operation, error_already_exists);
        if (!fs::create_directory(folder, ec)) fail_with(operation, error_access_denied);
    }
}

void delete_file(const std::string& path) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location loc = locate(m, path);
    const std::string operation = "Cannot delete " + quoted(path);
    require_plain(path, operation);
    counted(m, operation);
    if (!present(loc)) fail_with(operation, missing_code(loc));
    std::error_code ec;
    if (folder_at(loc) || guarded(m, loc.key, sim::READONLY) || !fs::remove(loc.host, ec))
        fail_with(operation, refusal(m, loc.key));
    forget(m, loc.key);
    m.unflushed.erase(loc.key);
}

void remove_tree(const std::string& path) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location loc = locate(m, path);
    if (!is_plain_path(path) || !present(loc)) return;
    // Best effort: an injected fault removes nothing.
    if (count_call(m)) return;
    // A drive root is emptied, never removed.
    if (loc.parts.empty())
        remove_children(m, loc.host, loc.key);
    else
        remove_entry(m, loc.host, loc.key);
}

void copy_file(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location source = locate(m, from);
    const Location target = locate(m, to);
    const std::string operation = "Cannot copy " + quoted(from) + " to " + quoted(to);
    require_plain(from, operation);
    require_plain(to, operation);
    if (!present(source)) fail_with(operation, missing_code(source));
    require_folder_for(target, operation);
    if (folder_at(source) || folder_at(target) || guarded(m, target.key, sim::READONLY | sim::HIDDEN))
        fail_with(operation, refusal(m, target.key));
    std::string bytes;
    {
        std::ifstream in(source.host, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    write_host(m, target.host, bytes, std::ios::trunc, operation);
    std::error_code ec;
    fs::last_write_time(target.host, fs::last_write_time(source.host, ec), ec);
    if (ec) fail_with(operation, error_access_denied);
    set_attributes_of(m, target.key, attributes_of(m, source.key));
    m.unflushed.insert(target.key);
}

std::vector<std::string> list_folder(const std::string& path) {
    std::lock_guard lock(mutex());
    const Location loc = locate(machine(), path);
    const std::string operation = "Cannot list " + quoted(path);
    require_plain(path, operation);
    counted(machine(), operation);
    // Listing "X:\missing\*" finds no path, whether or not the parent exists.
    if (!present(loc)) fail_with(operation, loc.error ? loc.error : error_path_not_found);
    if (!folder_at(loc)) fail_with(operation, error_directory);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator entry(loc.host, ec), end; !ec && entry != end; entry.increment(ec))
        names.push_back(from_host(entry->path().filename()));
    // NTFS keeps a folder sorted by the upper-cased names.
    auto upper_case = [](std::string name) {
        for (char& c : name) c = upper(c);
        return name;
    };
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return upper_case(a) < upper_case(b); });
    return names;
}

std::string read_file(const std::string& path) {
    std::lock_guard lock(mutex());
    const Location loc = locate(machine(), path);
    const std::string operation = "Cannot read " + quoted(path);
    require_plain(path, operation);
    counted(machine(), operation);
    if (!present(loc)) fail_with(operation, missing_code(loc));
    std::ifstream in(loc.host, std::ios::binary);
    if (folder_at(loc) || !in) fail_with(operation, error_access_denied);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    machine().bytes_read += bytes.size();
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location loc = locate(m, path);
    const std::string operation = "Cannot write " + quoted(path);
    require_plain(path, operation);
    require_folder_for(loc, operation);
    if (folder_at(loc) || guarded(m, loc.key, sim::READONLY | sim::HIDDEN | sim::SYSTEM))
        fail_with(operation, refusal(m, loc.key));
    m.unflushed.insert(loc.key);
    write_host(m, loc.host, bytes, std::ios::trunc, operation);
}

std::uint64_t file_size(const std::string& path) {
    std::lock_guard lock(mutex());
    const Location loc = locate(machine(), path);
    require_plain(path, "Cannot read the size of " + quoted(path));
    if (!present(loc)) fail_with("Cannot read the size of " + quoted(path), missing_code(loc));
    std::error_code ec;
    const std::uintmax_t size = folder_at(loc) ? 0 : fs::file_size(loc.host, ec);
    return ec ? 0 : size;  // a link whose target is gone: the link itself has no bytes
}

std::optional<std::uint32_t> get_file_attributes(const std::string& path) {
    std::lock_guard lock(mutex());
    if (!is_plain_path(path)) return std::nullopt;
    const Machine& m = machine();
    const Location loc = locate(m, path);
    if (!present(loc)) return std::nullopt;
    std::error_code ec;
    std::uint32_t attributes = attributes_of(m, loc.key);
    if (fs::is_symlink(fs::symlink_status(loc.host, ec))) attributes |= file_attribute_reparse_point;
    if (folder_at(loc)) attributes |= file_attribute_directory;
    return attributes;
}

void set_file_attributes(const std::string& path, std::uint32_t attributes) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location loc = locate(m, path);
    const std::string operation = "Cannot set the attributes of " + quoted(path);
    require_plain(path, operation);
    counted(m, operation);
    if (!present(loc)) fail_with(operation, missing_code(loc));
    // Attributes are no data: a file held open still takes them; an ACL refuses them.
    if (const auto found = m.denied.find(loc.key); found != m.denied.end() && found->second == error_access_denied)
        fail_with(operation, error_access_denied);
    set_attributes_of(m, loc.key, attributes);
}

void create_folder(const std::string& path) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location loc = locate(m, path);
    const std::string operation = "Cannot create folder " + quoted(path);
    require_plain(path, operation);
    counted(m, operation);
    if (present(loc)) fail_with(operation, error_already_exists);
    require_folder_for(loc, operation);
    std::error_code ec;
    if (loc.parts.empty() || !fs::create_directory(loc.host, ec)) fail_with(operation, error_access_denied);
}

void create_new_file(const std::string& path, const std::string& bytes) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location loc = locate(m, path);
    const std::string operation = "Cannot write " + quoted(path);
    require_plain(path, operation);
    require_folder_for(loc, operation);
    if (present(loc)) {
        counted(m, operation);
        fail_with(operation, error_file_exists);
    }
    set_attributes_of(m, loc.key, sim::HIDDEN);
    write_host(m, loc.host, bytes, std::ios::trunc, operation);
}

void flush_file(const std::string& path) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location loc = locate(m, path);
    const std::string operation = "Cannot write " + quoted(path);
    require_plain(path, operation);
    counted(m, operation);
    if (!present(loc)) fail_with(operation, missing_code(loc));
    if (folder_at(loc) || m.denied.contains(loc.key)) fail_with(operation, refusal(m, loc.key));
    m.unflushed.erase(loc.key);
}

void move_file(const std::string& from, const std::string& to, bool replace) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const Location source = locate(m, from);
    const Location target = locate(m, to);
    const std::string operation = "Cannot put " + quoted(from) + " in place of " + quoted(to);
    require_plain(from, operation);
    require_plain(to, operation);
    counted(m, operation);
    if (!present(source)) fail_with(operation, missing_code(source));
    require_folder_for(target, operation);
    if (present(target) && !replace) fail_with(operation, error_already_exists);
    if (m.denied.contains(source.key)) fail_with(operation, refusal(m, source.key));
    if (m.denied.contains(target.key)) fail_with(operation, refusal(m, target.key));
    if (folder_at(source)) {
        // A folder is renamed with all it holds, on its own drive only, never over anything and
        // never into itself.
        if (present(target)) fail_with(operation, error_access_denied);
        if (source.key[0] != target.key[0]) fail_with(operation, error_not_same_device);
        if (within(target.key, source.key)) fail_with(operation, os::error_sharing_violation);
        std::error_code ec;
        fs::rename(source.host, target.host, ec);
        if (ec) fail_with(operation, error_access_denied);
        rekey(m.attributes, source.key, target.key);
        rekey(m.denied, source.key, target.key);
        rekey(m.unflushed, source.key, target.key);
        return;
    }
    // NTFS on Windows 10 1809 and later replaces a read-only file in the same single step; FAT does not.
    const bool one_step_over_read_only = m.drives.at(upper(target.key[0])).drive.file_system == "NTFS";
    if (folder_at(target) ||
        (present(target) && !one_step_over_read_only && guarded(m, target.key, sim::READONLY)))
        fail_with(operation, error_access_denied);
    std::error_code ec;
    // Onto the spelling the target already has, as a rename over an existing name keeps it.
    fs::rename(source.host, target.host, ec);
    if (ec) fail_with(operation, error_access_denied);
    set_attributes_of(m, target.key, attributes_of(m, source.key));
    set_attributes_of(m, source.key, 0);
    if (m.unflushed.erase(source.key))
        m.unflushed.insert(target.key);
    else
        m.unflushed.erase(target.key);
}

}  // namespace os
