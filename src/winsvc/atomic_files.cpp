#include "winsvc/atomic_files.h"

#include <cstdio>
#include <functional>
#include <random>

#include "winsvc/shell_services.h"
#include "winsvc/text_files.h"

namespace winsvc {

namespace {

constexpr const char* TEMPORARY_MARK = ".~brisvale-";
constexpr const char* TEMPORARY_END = ".tmp";

std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return {"", path};
    // "E:\x" has its folder "E:\", a root keeps its backslash.
    const std::string folder = path.substr(0, slash == 2 && path[1] == ':' ? 3 : slash);
    return {folder, path.substr(slash + 1)};
}

std::string random_tag() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
    return tag;
}

// Whatever happens to the temporary after it was made, it does not stay behind.
void discard(const std::string& temporary) {
    try {
        delete_our_file(temporary);
    } catch (const std::exception&) {
        // The next run in this place removes it.
    }
}

// A new temporary beside `path` filled by `fill` (which fails with error_file_exists when the
// name is taken), flushed, with `attributes`.
std::string make_temporary(const std::string& path, const std::function<void(const std::string&)>& fill,
                           std::uint32_t attributes) {
    for (;;) {
        const std::string temporary = path + TEMPORARY_MARK + random_tag() + TEMPORARY_END;
        try {
            fill(temporary);
        } catch (const os::Error& e) {
            if (e.code() == os::error_file_exists || e.code() == os::error_already_exists) continue;
            discard(temporary);
            throw;
        }
        try {
            os::set_file_attributes(temporary, attributes);
        } catch (...) {
            discard(temporary);
            throw;
        }
        return temporary;
    }
}

void put_in_place(const std::string& path, const std::function<void(const std::string&)>& fill,
                  std::uint32_t added);

// A failure of a step on the temporary, told as the failure of `operation` on the file itself.
[[noreturn]] void fail_as(const std::string& operation, const os::Error& e) {
    os::fail(operation, e.code(), e.reason());
}

void put_in_place(const std::string& path, const std::function<void(const std::string&)>& fill,
                  std::uint32_t added, const std::string& operation) {
    try {
        put_in_place(path, fill, added);
    } catch (const os::Error& e) {
        fail_as(operation, e);
    }
}

void put_in_place(const std::string& path, const std::function<void(const std::string&)>& fill,
                  std::uint32_t added) {
    const auto [folder, name] = split_path(path);
    remove_temporaries(folder, name);
    const std::optional<std::uint32_t> old = os::get_file_attributes(path);
    if (old && (*old & os::file_attribute_directory))
        os::fail("Cannot write '" + path + "'", os::error_access_denied,
                 "A folder has that name; it is left as it is.");
    const std::uint32_t kept = old ? *old & KEPT_ATTRIBUTES : 0;
    const std::string temporary = make_temporary(path, fill, kept | added);
    // Where Windows replaces no read-only file in one step, its read-only goes for the moment of the
    // move and the new file carries it again; if the process ends in that moment, the temporary
    // (read-only too) tells the next run to give it back.
    const bool read_only = kept & os::file_attribute_readonly;
    try {
        if (read_only) {
            try {
                os::move_file(temporary, path, true);
                return;
            } catch (const os::Error& e) {
                if (e.code() != os::error_access_denied) throw;
            }
            os::set_file_attributes(path, kept & ~os::file_attribute_readonly);
        }
        os::move_file(temporary, path, true);
    } catch (...) {
        if (read_only) {
            try {
                os::set_file_attributes(path, *old & KEPT_ATTRIBUTES);
            } catch (const std::exception&) {
            }
        }
        discard(temporary);
        throw;
    }
}

// A copy that lands on the disk: CopyFileW keeps the timestamps, then the data is flushed. A
// name already taken fails as creating it would.
void copy_to_new(const std::string& from, const std::string& temporary) {
    if (os::exists(temporary))
        os::fail("Cannot write '" + temporary + "'", os::error_file_exists, "The file exists.");
    os::copy_file(from, temporary);
    os::flush_file(temporary);
}

std::string temporary_pattern(const std::string& pattern) {
    return pattern + TEMPORARY_MARK + "*" + TEMPORARY_END;
}

}  // namespace

bool is_temporary_name(const std::string& name) {
    const std::size_t mark = name.rfind(TEMPORARY_MARK);
    return mark != std::string::npos && name.ends_with(TEMPORARY_END);
}

void remove_temporaries(const std::string& folder, const std::string& pattern) {
    for (const std::string& entry : list_matching(folder, temporary_pattern(pattern))) {
        if (os::is_link(entry) || !os::is_file(entry)) continue;
        // A read-only temporary was about to replace a read-only file whose read-only had gone for
        // the move: the file gets it back.
        const std::string target = entry.substr(0, entry.rfind(TEMPORARY_MARK));
        const auto temporary = os::get_file_attributes(entry);
        const auto file = os::get_file_attributes(target);
        if (temporary && file && (*temporary & os::file_attribute_readonly) &&
            !(*file & (os::file_attribute_readonly | os::file_attribute_directory))) {
            try {
                os::set_file_attributes(target, (*file & KEPT_ATTRIBUTES) | os::file_attribute_readonly);
            } catch (const std::exception&) {
            }
        }
        discard(entry);
    }
}

void replace_file(const std::string& path, const std::string& bytes, std::uint32_t added) {
    put_in_place(path, [&](const std::string& temporary) { os::create_new_file(temporary, bytes); }, added,
                 "Cannot write '" + path + "'");
}

void replace_with_copy(const std::string& from, const std::string& path, std::uint32_t added) {
    put_in_place(path, [&](const std::string& temporary) { copy_to_new(from, temporary); }, added,
                 "Cannot copy '" + from + "' to '" + path + "'");
}

bool create_copy(const std::string& from, const std::string& path, std::uint32_t attributes) {
    const std::string operation = "Cannot copy '" + from + "' to '" + path + "'";
    const auto [folder, name] = split_path(path);
    remove_temporaries(folder, name);
    if (os::exists(path)) return false;
    std::string temporary;
    try {
        temporary = make_temporary(path, [&](const std::string& t) { copy_to_new(from, t); }, attributes);
    } catch (const os::Error& e) {
        fail_as(operation, e);
    }
    try {
        os::move_file(temporary, path, false);
        return true;
    } catch (const os::Error& e) {
        discard(temporary);
        if (e.code() == os::error_already_exists || e.code() == os::error_file_exists) return false;
        fail_as(operation, e);
    }
}

Previous previous_of(const std::string& path) {
    const std::optional<std::uint32_t> attributes = os::get_file_attributes(path);
    if (!attributes || (*attributes & os::file_attribute_directory)) return {};
    return {os::read_file(path), *attributes & KEPT_ATTRIBUTES};
}

void put_back(const std::string& path, const Previous& previous) {
    if (!previous.bytes) return delete_our_file(path);
    const std::optional<std::uint32_t> now = os::get_file_attributes(path);
    // The attributes it has now are dropped for the old ones: cleared before the move, set after.
    if (now && (*now & os::file_attribute_readonly)) os::set_file_attributes(path, *now & KEPT_ATTRIBUTES & ~os::file_attribute_readonly);
    put_in_place(path, [&](const std::string& t) { os::create_new_file(t, *previous.bytes); }, 0);
    os::set_file_attributes(path, previous.attributes);
}

void delete_our_file(const std::string& path) {
    const std::optional<std::uint32_t> old = os::get_file_attributes(path);
    if (!old) return;
    // Only read-only keeps Windows from deleting a file.
    const bool guarded = *old & os::file_attribute_readonly;
    if (guarded) os::set_file_attributes(path, *old & KEPT_ATTRIBUTES & ~os::file_attribute_readonly);
    try {
        os::delete_file(path);
    } catch (...) {
        if (guarded) {
            try {
                os::set_file_attributes(path, *old & KEPT_ATTRIBUTES);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

}  // namespace winsvc
