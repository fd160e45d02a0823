// Two registry hives in memory, with the machine hive closed to writing for a standard user.
#include <stdexcept>

#include "platform/simulated/state.h"

namespace sim::detail {

namespace {

// These bits are tested against the access mask of an open key: usable_key asks for one bit per
// value call, and write_access picks out requests that would change a hive. A mask of 0x20019
// contains 0x1 and 0x8, so it may query and enumerate, but none of the bits in write_access.
constexpr std::uint32_t key_query_value = 0x1;
constexpr std::uint32_t key_create_sub_key = 0x4;
constexpr std::uint32_t key_enumerate_sub_keys = 0x8;
constexpr std::uint32_t write_access = os::key_set_value | key_create_sub_key;

using Keys = std::map<std::string, std::map<std::string, std::string>>;

Keys& hive_of(Machine& m, os::Hive hive) {
    return m.registry[hive == os::Hive::local_machine ? 0 : 1];
}

std::string short_name(os::Hive hive) {
    return hive == os::Hive::local_machine ? "HKLM" : "HKCU";
}

std::string operation(const std::string& function, os::Hive hive, const std::string& subkey) {
    const char* name = hive == os::Hive::local_machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    return function + " '" + name + "\\" + subkey + "'";
}

// The lookup form of a subkey: lower case, one backslash between components.
std::string normalized(const std::string& subkey) {
    std::string key;
    std::string part;
    // The index runs one past the end so that the end of the text closes the last component just
    // as a backslash does. Empty components are dropped: "\Software\\Classes\" becomes
    // "software\classes", and "\" becomes "", the root.
    for (std::size_t i = 0; i <= subkey.size(); ++i) {
        if (i < subkey.size() && subkey[i] != '\\') {
            part += subkey[i];
        } else if (!part.empty()) {
            key += (key.empty() ? "" : "\\") + lower(part);
            part.clear();
        }
    }
    return key;
}

// "" is the hive's own root, which always exists.
bool key_exists(Machine& m, os::Hive hive, const std::string& key) {
    return key.empty() || hive_of(m, hive).contains(key);
}

// Relies on the map's sorted order: everything below a key stands together right after the prefix,
// so looking at one entry is enough. The trailing backslash in the prefix keeps
// "software\classes2" from counting as a subkey of "software\classes".
bool has_subkeys(Machine& m, os::Hive hive, const std::string& key) {
    const Keys& keys = hive_of(m, hive);
    const std::string prefix = key.empty() ? "" : key + "\\";
    const auto next = keys.upper_bound(prefix);
    return next != keys.end() && next->first.starts_with(prefix);
}

// Expects a normalized key. For "a\b\c" it adds "a", "a\b" and "a\b\c"; indexing the map leaves
// the values of keys that exist untouched. The parents need entries of their own, because
// reg_subkey_names lists only direct children and would not show a branch whose top is absent.
void create_with_parents(Machine& m, os::Hive hive, const std::string& key) {
    for (std::size_t end = key.find('\\'); end != std::string::npos; end = key.find('\\', end + 1))
        hive_of(m, hive)[key.substr(0, end)];
    if (!key.empty()) hive_of(m, hive)[key];
}

// Callers run this after recording the call and before their own checks and changes, so a call
// that fails by an injected fault is in the record but has left the registry as it was.
void counted(Machine& m, const std::string& op) {
    if (const auto fault = count_call(m)) fail_with(op, *fault);
}

// A standard user reads the machine hive but changes nothing in it.
bool refused(const Machine& m, os::Hive hive) {
    return hive == os::Hive::local_machine && !m.admin;
}

// Keeps the subkey's spelling for the record and error texts; each use normalizes it again. The
// handle holds no reference to the key's data, so the key can be deleted while it is open.
os::RegKey open_handle(Machine& m, os::Hive hive, const std::string& subkey, std::uint32_t access) {
    const std::uintptr_t handle = new_handle(m);
    m.keys[handle] = {hive, subkey, access};
    return {handle};
}

// The pointer leads into m.keys and is good only until that handle is closed.
const OpenKey* find_key(const Machine& m, os::RegKey key) {
    const auto found = m.keys.find(key.handle);
    return found == m.keys.end() ? nullptr : &found->second;
}

// An unknown handle gives "", which lets the call be recorded before usable_key rejects it.
std::string key_path(const OpenKey* key) {
    return key ? short_name(key->hive) + "\\" + key->subkey : "";
}

// The open key for a value call, or the failure Windows gives for it.
const OpenKey& usable_key(Machine& m, os::RegKey key, const std::string& function, std::uint32_t needed) {
    const OpenKey* open = find_key(m, key);
    if (!open) fail_with(function, error_invalid_handle);
    const std::string op = operation(function, open->hive, open->subkey);
    if (!key_exists(m, open->hive, normalized(open->subkey))) fail_with(op, error_key_deleted);
    if (!(open->access & needed)) fail_with(op, os::error_access_denied);
    return *open;
}

}  // namespace

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

void registry_set(os::Hive hive, const std::string& key, const std::string& value_name,
                  const std::string& data) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    const std::string normal = normalized(key);
    create_with_parents(m, hive, normal);
    hive_of(m, hive)[normal][lower(value_name)] = data;
}

std::optional<std::string> registry_get(os::Hive hive, const std::string& key,
                                        const std::string& value_name) {
    std::lock_guard lock(mutex());
    const Keys& keys = hive_of(machine(), hive);
    const auto found = keys.find(normalized(key));
    // A missing key and a missing value both give nullopt, which stays distinct from a value
    // holding empty text.
    if (found == keys.end()) return std::nullopt;
    const auto value = found->second.find(lower(value_name));
    if (value == found->second.end()) return std::nullopt;
    return value->second;
}

bool registry_key_exists(os::Hive hive, const std::string& key) {
    std::lock_guard lock(mutex());
    return key_exists(machine(), hive, normalized(key));
}

}  // namespace sim

namespace os {

RegKey reg_create_key(Hive hive, const std::string& subkey, std::uint32_t access) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"RegCreateKeyExW", short_name(hive), subkey, hex(access)});
    counted(m, operation("RegCreateKeyExW", hive, subkey));
    const std::string key = normalized(subkey);
    // Opening an existing key for reading is all a standard user may do here.
    if (refused(m, hive) && (!key_exists(m, hive, key) || (access & write_access)))
        fail_with(operation("RegCreateKeyExW", hive, subkey), error_access_denied);
    create_with_parents(m, hive, key);
    return open_handle(m, hive, subkey, access);
}

// Existence is checked before rights, so a standard user who asks to write to a missing machine
// key gets error_file_not_found, where reg_create_key gives error_access_denied.
RegKey reg_open_key(Hive hive, const std::string& subkey, std::uint32_t access) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"RegOpenKeyExW", short_name(hive), subkey, hex(access)});
    const std::string op = operation("RegOpenKeyExW", hive, subkey);
    counted(m, op);
    if (!key_exists(m, hive, normalized(subkey))) fail_with(op, error_file_not_found);
    if (refused(m, hive) && (access & write_access)) fail_with(op, error_access_denied);
    return open_handle(m, hive, subkey, access);
}

void reg_set_string(RegKey key, const std::string& value_name, const std::string& data) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"RegSetValueExW", key_path(find_key(m, key)), value_name, data});
    counted(m, "RegSetValueExW '" + key_path(find_key(m, key)) + "'");
    const OpenKey& open = usable_key(m, key, "RegSetValueExW", key_set_value);
    // The value name is folded to lower case for lookup, while the data keeps its case; an earlier
    // value of that name is replaced.
    hive_of(m, open.hive)[normalized(open.subkey)][lower(value_name)] = data;
}

std::string reg_query_string(RegKey key, const std::string& value_name) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"RegQueryValueExW", key_path(find_key(m, key)), value_name});
    counted(m, "RegQueryValueExW '" + key_path(find_key(m, key)) + "'");
    const OpenKey& open = usable_key(m, key, "RegQueryValueExW", key_query_value);
    const auto& values = hive_of(m, open.hive)[normalized(open.subkey)];
    const auto value = values.find(lower(value_name));
    if (value == values.end())
        fail_with(operation("RegQueryValueExW", open.hive, open.subkey), error_file_not_found);
    return value->second;
}

std::vector<std::string> reg_subkey_names(RegKey key) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"RegEnumKeyExW", key_path(find_key(m, key))});
    counted(m, "RegEnumKeyExW '" + key_path(find_key(m, key)) + "'");
    const OpenKey& open = usable_key(m, key, "RegEnumKeyExW", key_enumerate_sub_keys);
    const std::string parent = normalized(open.subkey);
    const std::string prefix = parent.empty() ? "" : parent + "\\";
    std::vector<std::string> names;
    const Keys& keys = hive_of(m, open.hive);
    for (auto it = keys.upper_bound(prefix); it != keys.end() && it->first.starts_with(prefix); ++it) {
        const std::string rest = it->first.substr(prefix.size());
        // Keys further down also share the prefix and are skipped: for "software", the entry
        // "software\a" gives "a" and "software\a\b" gives nothing.
        if (rest.find('\\') == std::string::npos) names.push_back(rest);
    }
    return names;
}

void reg_delete_key(Hive hive, const std::string& subkey) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"RegDeleteKeyW", short_name(hive), subkey});
    const std::string op = operation("RegDeleteKeyW", hive, subkey);
    counted(m, op);
    const std::string key = normalized(subkey);
    if (!key_exists(m, hive, key)) fail_with(op, error_file_not_found);
    // Subkeys block the deletion even for an administrator, so a tree has to be deleted from its
    // leaves upward.
    if (refused(m, hive) || has_subkeys(m, hive, key)) fail_with(op, error_access_denied);
    // The values go with the key. Handles still open on it stay in m.keys, and their next value
    // call fails with error_key_deleted unless the key has been created again.
    hive_of(m, hive).erase(key);
}

// Not a counted call, so it uses up no fail_call number and still works after a simulated crash.
// The path is recorded before the entry is erased, and an unknown handle changes nothing.
void reg_close_key(RegKey key) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"RegCloseKey", key_path(find_key(m, key))});
    m.keys.erase(key.handle);
}

}  // namespace os
