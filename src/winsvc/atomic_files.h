// Files that hold a user's data, or that something names, are never truncated in place. The new
// bytes go into a temporary of ours beside the file, flushed to the disk, and take the file's
// place in one step, with the attributes it had. Whatever fails, and whenever the process ends,
// the file holds its old bytes or its new ones, never a part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/os.h"

namespace winsvc {

// The attributes we give the files we hide.
inline constexpr std::uint32_t HIDDEN_SYSTEM = os::file_attribute_hidden | os::file_attribute_system;

// The attributes an entry keeps when we change it; the others (directory, compressed, ...) are the
// file system's to set.
inline constexpr std::uint32_t KEPT_ATTRIBUTES = os::file_attribute_readonly | os::file_attribute_hidden |
                                                 os::file_attribute_system | os::file_attribute_archive |
                                                 os::file_attribute_not_content_indexed;

// Failures name the file, not the temporary: "Cannot write '{path}': {reason}" ("Cannot copy
// '{from}' to '{path}': ..." for a copy).

// Puts `bytes` at `path` in one step. The file keeps the attributes it had (none for a new file),
// read-only included, with `added` set as well. On failure `path` is exactly as it was, bytes and
// attributes. A folder there is refused. Temporaries that an earlier run left for this name are
// removed first.
void replace_file(const std::string& path, const std::string& bytes, std::uint32_t added = 0);

// The same with a copy of the file `from`, its timestamps included.
void replace_with_copy(const std::string& from, const std::string& path, std::uint32_t added = 0);

// Puts a copy of `from` at `path` only when nothing has that name: false, with nothing changed,
// when the name is taken. The file gets `attributes`. Temporaries left for that name are removed
// first: where several jobs make names in one folder, they take turns (TargetLock::wait).
bool create_copy(const std::string& from, const std::string& path, std::uint32_t attributes = 0);

// What stood at a path before a run changed it: a file's bytes and attributes, or nothing.
struct Previous {
    std::optional<std::string> bytes;
    std::uint32_t attributes = 0;
};
// Throws os::Error when the file is there but cannot be read.
Previous previous_of(const std::string& path);

// Puts back what stood at `path`: the old bytes with exactly the old attributes, in one step, or
// no file when there was none.
void put_back(const std::string& path, const Previous& previous);

// Deletes a file of ours, read-only or not (its read-only is put back when the deletion fails).
// Nothing when it is not there.
void delete_our_file(const std::string& path);

// Removes the temporaries that a run which ended part-way left in `folder` for the files whose
// names match `pattern` ("*" for any run of characters).
void remove_temporaries(const std::string& folder, const std::string& pattern);

// Whether a name is that of one of our temporaries.
bool is_temporary_name(const std::string& name);

}  // namespace winsvc
