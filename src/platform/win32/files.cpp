// Files and folders by Windows path. Plain paths, without the \\?\ prefix: the program's paths
// are short and the prefix would turn off the normalisation that callers rely on.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/os.h"
#include "platform/win32/errors.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"

using os::win32::fail_last;
using os::win32::narrow;
using os::win32::UniqueHandle;
using os::win32::widen;

namespace os {
namespace {

DWORD attributes_of(const std::string& path) {
    if (!is_plain_path(path)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(widen(path).c_str());
}

void require_plain(const std::string& path, const std::string& operation) {
    if (!is_plain_path(path)) win32::fail_code(operation, ERROR_INVALID_NAME);
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string join(const std::string& folder, const std::wstring& name) {
    std::string path = folder;
    if (!path.empty() && !is_separator(path.back())) path += '\\';
    return path + narrow(name);
}

// The names in a folder with their attributes, "." and ".." left out. false when the folder
// cannot be listed, with the reason in GetLastError().
struct Entry {
    std::wstring name;
    DWORD attributes;
};

bool list_entries(const std::string& folder, std::vector<Entry>& entries) {
    std::wstring pattern = widen(join(folder, L"*"));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // A drive root has no "." or "..": when it is empty there is no first entry at all.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            DWORD attributes = attributes_of(folder);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
            SetLastError(ERROR_FILE_NOT_FOUND);
        }
        return false;
    }
    do {
        std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") entries.push_back({data.cFileName, data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    DWORD code = GetLastError();
    FindClose(find);
    SetLastError(code);
    return code == ERROR_NO_MORE_FILES;
}

void remove_entry(const std::string& path, DWORD attributes) {
    std::wstring wide = widen(path);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A junction or a link: remove the link itself and never look behind it.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveDirectoryW(wide.c_str());
        } else {
            DeleteFileW(wide.c_str());
        }
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(wide.c_str());
        return;
    }
    std::vector<Entry> entries;
    list_entries(path, entries);
    for (const Entry& entry : entries) remove_entry(join(path, entry.name), entry.attributes);
    RemoveDirectoryW(wide.c_str());
}

// Only the attributes are needed, so this opens even a file that another program holds.
UniqueHandle open_for_times(const std::string& path, DWORD access) {
    return UniqueHandle(CreateFileW(widen(path).c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Writes every byte, in pieces a DWORD can count.
void write_all(HANDLE file, const std::string& bytes, const std::string& operation) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) fail_last(operation);
        done += written;
    }
}

// SetFileInformationByHandle with FileRenameInfoEx: replaces `to`, read-only or not, in one step.
// false where the file system or Windows does not offer it.
bool rename_over_read_only(const std::string& from, const std::string& to) {
    constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    constexpr DWORD replace_if_exists = 0x1, posix_semantics = 0x2, ignore_read_only = 0x40;
    const std::wstring target = widen(to);
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = replace_if_exists | posix_semantics | ignore_read_only;
    std::memcpy(buffer.data(), &flags, sizeof flags);  // the Flags member shares ReplaceIfExists' place
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    UniqueHandle file(CreateFileW(widen(from).c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    if (!SetFileInformationByHandle(file.get(), file_rename_info_ex, info, static_cast<DWORD>(buffer.size())))
        return false;
    FlushFileBuffers(file.get());
    return true;
}

}  // namespace

bool exists(const std::string& path) {
    return attributes_of(path) != INVALID_FILE_ATTRIBUTES;
}

bool is_file(const std::string& path) {
    DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_folder(const std::string& path) {
    DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_link(const std::string& path) {
    DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string full_path(const std::string& path) {
    const std::string operation = "Cannot find the full path of " + quoted(path);
    require_plain(path, operation);
    const std::wstring wide = widen(path);
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) fail_last(operation);
        if (length < buffer.size()) {
            buffer.resize(length);
            return narrow(buffer);
        }
        buffer.resize(length);  // the size needed, with its terminating NUL
    }
}

void create_folders(const std::string& path) {
    std::string operation = "Cannot create folder " + quoted(path);
    require_plain(path, operation);
    // Skip the root, which cannot be created: "E:\", "\\server\share\" or a leading "\".
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') {
        start = 2;
    } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        start = path.find_first_of("\\/", 2);
        start = start == std::string::npos ? path.size() : path.find_first_of("\\/", start + 1);
        if (start == std::string::npos) start = path.size();
    }
    while (start < path.size() && is_separator(path[start])) ++start;

    while (start < path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(0, end);
        if (!is_folder(folder) && !CreateDirectoryW(widen(folder).c_str(), nullptr)) {
            DWORD code = GetLastError();
            // Another process may have made it meanwhile; a file of that name is still a failure.
            if (code != ERROR_ALREADY_EXISTS || !is_folder(folder)) win32::fail_code(operation, code);
        }
        start = end;
        while (start < path.size() && is_separator(path[start])) ++start;
    }
}

void delete_file(const std::string& path) {
    require_plain(path, "Cannot delete " + quoted(path));
    if (!DeleteFileW(widen(path).c_str())) fail_last("Cannot delete " + quoted(path));
}

void remove_tree(const std::string& path) {
    DWORD attributes = attributes_of(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) remove_entry(path, attributes);
}

void copy_file(const std::string& from, const std::string& to) {
    std::string operation = "Cannot copy " + quoted(from) + " to " + quoted(to);
    require_plain(from, operation);
    require_plain(to, operation);
    // CopyFileW keeps the write time; the creation and access times are ours to carry over. They
    // are taken first, because copying reads the source and may set its access time to now.
    UniqueHandle source = open_for_times(from, FILE_READ_ATTRIBUTES);
    if (!source) fail_last(operation);
    FILETIME created, accessed, written;
    if (!GetFileTime(source.get(), &created, &accessed, &written)) fail_last(operation);
    source.reset();
    if (!CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE)) fail_last(operation);
    UniqueHandle target = open_for_times(to, FILE_WRITE_ATTRIBUTES);
    if (!target) fail_last(operation);
    if (!SetFileTime(target.get(), &created, &accessed, &written)) fail_last(operation);
}

std::vector<std::string> list_folder(const std::string& path) {
    require_plain(path, "Cannot list " + quoted(path));
    std::vector<Entry> entries;
    if (!list_entries(path, entries)) fail_last("Cannot list " + quoted(path));
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const Entry& entry : entries) names.push_back(narrow(entry.name));
    return names;
}

std::string read_file(const std::string& path) {
    std::string operation = "Cannot read " + quoted(path);
    require_plain(path, operation);
    UniqueHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) fail_last(operation);
    std::string bytes;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr)) fail_last(operation);
        if (read == 0) return bytes;
        bytes.append(buffer, read);
    }
}

void write_file(const std::string& path, const std::string& bytes) {
    std::string operation = "Cannot write " + quoted(path);
    require_plain(path, operation);
    // Windows's CreateFileW refuses to replace such a file by itself; Wine's does not (and a
    // process running as root there may write a read-only file), so refuse the same way first.
    DWORD existing = attributes_of(path);
    if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY) &&
        (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY)))
        win32::fail_code(operation, ERROR_ACCESS_DENIED);
    UniqueHandle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) fail_last(operation);
    write_all(file.get(), bytes, operation);
}

std::uint64_t file_size(const std::string& path) {
    require_plain(path, "Cannot read the size of " + quoted(path));
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data))
        fail_last("Cannot read the size of " + quoted(path));
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<std::uint32_t> get_file_attributes(const std::string& path) {
    const DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
}

void set_file_attributes(const std::string& path, std::uint32_t attributes) {
    const std::string operation = "Cannot set the attributes of " + quoted(path);
    require_plain(path, operation);
    if (!SetFileAttributesW(widen(path).c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
        fail_last(operation);
}

void create_folder(const std::string& path) {
    const std::string operation = "Cannot create folder " + quoted(path);
    require_plain(path, operation);
    if (!CreateDirectoryW(widen(path).c_str(), nullptr)) fail_last(operation);
}

void create_new_file(const std::string& path, const std::string& bytes) {
    const std::string operation = "Cannot write " + quoted(path);
    require_plain(path, operation);
    UniqueHandle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file) fail_last(operation);
    write_all(file.get(), bytes, operation);
    if (!FlushFileBuffers(file.get())) fail_last(operation);
}

void flush_file(const std::string& path) {
    const std::string operation = "Cannot write " + quoted(path);
    require_plain(path, operation);
    UniqueHandle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) fail_last(operation);
    if (!FlushFileBuffers(file.get())) fail_last(operation);
}

void move_file(const std::string& from, const std::string& to, bool replace) {
    const std::string operation = "Cannot put " + quoted(from) + " in place of " + quoted(to);
    require_plain(from, operation);
    require_plain(to, operation);
    // MoveFileExW refuses to replace a read-only file; Windows 10 1809 and later can on NTFS in the
    // same single step. Elsewhere (FAT, older Windows, Wine, whose rename would not even refuse)
    // this is refused as Windows refuses it, and the caller clears read-only for the move.
    const DWORD existing = attributes_of(to);
    if (replace && existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
        if (rename_over_read_only(from, to)) return;
        win32::fail_code(operation, ERROR_ACCESS_DENIED);
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), flags)) return;
    DWORD code = GetLastError();
    // A file that another program holds open is refused as "access denied": what is meant is that
    // it is in use, which opening it for deletion tells apart.
    if (code == ERROR_ACCESS_DENIED && existing != INVALID_FILE_ATTRIBUTES) {
        UniqueHandle probe(CreateFileW(widen(to).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!probe && GetLastError() == ERROR_SHARING_VIOLATION) code = ERROR_SHARING_VIOLATION;
    }
    win32::fail_code(operation, code);
}

}  // namespace os
