#include "winsvc/folder_paths.h"

#include <optional>
#include <string_view>

#include "platform/os.h"
#include "winsvc/text_files.h"

namespace winsvc {

namespace {

using Kind = FolderPath::Kind;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

FolderPath refused(std::string message) {
    return {Kind::refused, "", "", std::move(message)};
}

FolderPath not_a_path(const std::string& given) {
    return refused(quoted(given) + " is not a folder's path");
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool drive_prefix(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char letter = static_cast<char>(path[0] | 0x20);
    return letter >= 'a' && letter <= 'z';
}

bool starts_without_case(const std::string& text, std::string_view start) {
    return ascii_upper(text.substr(0, start.size())) == start;
}

// The name after the last separator (or after the drive, as in "D:x"), trailing separators
// ignored. After "\\?\" only a backslash separates.
std::string last_part(std::string_view path, bool slash_separates) {
    const auto separates = [&](char c) { return c == '\\' || (slash_separates && c == '/'); };
    while (!path.empty() && separates(path.back())) path.remove_suffix(1);
    std::size_t start = path.find_last_of(slash_separates ? "\\/" : "\\");
    start = start == std::string_view::npos ? (drive_prefix(path) ? 2 : 0) : start + 1;
    return std::string(path.substr(start));
}

bool ends_with_dot_or_space(const std::string& name) {
    return name != "." && name != ".." && (name.ends_with('.') || name.ends_with(' '));
}

std::string dot_or_space(const std::string& name) {
    return name.ends_with('.') ? "a dot" : "a space";
}

// The device Windows opens for a last part of this name ("COM1", "nul.txt", "CON .log"): what
// comes before an extension or a stream, trailing spaces gone, is one of the names it keeps.
std::optional<std::string> device_of(const std::string& name) {
    std::string base = name.substr(0, name.find_first_of(".:"));
    while (base.ends_with(' ')) base.pop_back();
    const std::string upper = ascii_upper(base);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (upper == device) return upper;
    if (upper.starts_with("COM") || upper.starts_with("LPT")) {
        const std::string number = upper.substr(3);
        if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return upper;
        // COM¹, COM², COM³ and the same for LPT.
        if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return upper;
    }
    return std::nullopt;
}

FolderPath from_full(const std::string& given, const std::string& full);

// A folder in its usual form, without a trailing backslash: its last part is no device, nothing
// after the drive names a stream ("D:\x::$INDEX_ALLOCATION" is D:\x to NTFS), and Windows reads it
// back as itself, so that every later call on it and on the paths below it means this folder.
FolderPath checked(const std::string& given, const std::string& path) {
    if (const auto device = device_of(last_part(path, false)))
        return refused(quoted(given) + " is the device " + *device + " to Windows, not a folder");
    if (path.find(':', 2) != std::string::npos)
        return refused(quoted(given) + " names a stream (after its ':'), not a folder");
    std::string again;
    try {
        again = os::full_path(path);
    } catch (const os::Error&) {
        return not_a_path(given);
    }
    std::string compared = again;
    while (compared.size() > path.size() && compared.ends_with('\\')) compared.pop_back();
    if (compared != path)
        return refused(quoted(given) + " would not stay one folder: Windows takes " + quoted(path) + " for " +
                       quoted(again));
    return {Kind::folder, path, "", ""};
}

FolderPath on_drive(const std::string& given, std::string path) {
    if (path.size() == 2) path += '\\';
    while (path.size() > 3 && path.ends_with('\\')) path.pop_back();
    if (path.size() == 3) return {Kind::drive_root, path, ascii_upper(path.substr(0, 1)), ""};
    return checked(given, path);
}

// \\server\share\rest
FolderPath on_share(const std::string& given, std::string path) {
    while (path.size() > 2 && path.ends_with('\\')) path.pop_back();
    const std::size_t server_end = path.find('\\', 2);
    if (path.size() == 2 || server_end == 2) return not_a_path(given);
    if (server_end == std::string::npos) return refused(quoted(given) + " is a server, not a folder");
    if (path.find('\\', server_end + 1) == std::string::npos) {
        const std::string root = path + "\\";
        return {Kind::share_root, root, "",
                quoted(root) + " is a network share's root, not a folder, and has no drive letter"};
    }
    return checked(given, path);
}

// \\?\Volume{GUID}\rest: a volume by its name, which keeps that form.
FolderPath on_volume(const std::string& given, std::string path) {
    while (path.ends_with('\\')) path.pop_back();
    const std::size_t close = path.find('}');
    const std::size_t below = path.find('\\', 4);
    if (close == std::string::npos || close > below)
        return refused(quoted(given) + " is a device, not a folder");
    if (below == std::string::npos)
        return refused(quoted(path + "\\") + " is a volume's root, not a folder, and has no drive letter");
    return checked(given, path);
}

// What follows "\\?\" or "\\.\".
FolderPath in_device_space(const std::string& given, const std::string& rest) {
    if (rest.empty()) return not_a_path(given);
    if (drive_prefix(rest))
        return rest.size() == 2 || rest[2] == '\\' ? on_drive(given, rest) : not_a_path(given);
    if (starts_without_case(rest, "UNC\\")) return on_share(given, "\\\\" + rest.substr(4));
    if (starts_without_case(rest, "VOLUME{")) return on_volume(given, "\\\\?\\" + rest);
    return refused(quoted(given) + " is a device, not a folder");
}

// What Windows made of a path (GetFullPathNameW's answer).
FolderPath from_full(const std::string& given, const std::string& full) {
    if (full.starts_with("\\\\?\\") || full.starts_with("\\\\.\\"))
        return in_device_space(given, full.substr(4));
    if (full.starts_with("\\\\")) return on_share(given, full);
    if (drive_prefix(full)) return on_drive(given, full);
    return not_a_path(given);
}

// The folder Windows takes a path for, in its usual form, for a message.
std::string taken_for(const std::string& path) {
    try {
        const std::string full = os::full_path(path);
        const FolderPath folder = from_full(path, full);
        return folder.path.empty() ? full : folder.path;
    } catch (const os::Error&) {
        return path;
    }
}

// "\\?\": Windows passes the rest on as it stands, without resolving "..", "/", or a final dot.
FolderPath literal(const std::string& text) {
    std::string rest = text.substr(4);
    if (rest.find('/') != std::string::npos)
        return refused(quoted(text) + " is not a folder's path: after \\\\?\\ a '/' is part of a name");
    while (rest.ends_with('\\')) rest.pop_back();
    const std::string name = last_part(rest, false);
    if (ends_with_dot_or_space(name)) {
        const std::string usual = starts_without_case(rest, "UNC\\") ? "\\\\" + rest.substr(4) : rest;
        return refused(quoted(text) + " ends with " + dot_or_space(name) +
                       ": by its usual path, Windows would take it for " + quoted(taken_for(usual)));
    }
    return in_device_space(text, rest);
}

}  // namespace

FolderPath resolve_folder(const std::string& text) {
    if (text.empty() || !os::is_plain_path(text)) return not_a_path(text);
    if (text.starts_with("\\\\?\\")) return literal(text);
    // Windows opens the device for such a name wherever it stands, and drops a final dot or space.
    const std::string name = last_part(text, true);
    if (const auto device = device_of(name))
        return refused(quoted(text) + " is the device " + *device + " to Windows, not a folder");
    if (ends_with_dot_or_space(name)) {
        std::string stripped = text;
        while (!stripped.empty() && is_separator(stripped.back())) stripped.pop_back();
        return refused(quoted(text) + " ends with " + dot_or_space(name) +
                       ", which Windows drops: it would take it for " + quoted(taken_for(stripped)));
    }
    std::string full;
    try {
        full = os::full_path(text);
    } catch (const os::Error&) {
        return not_a_path(text);
    }
    return from_full(text, full);
}

std::string resolved_folder_path(const std::string& text) {
    FolderPath folder = resolve_folder(text);
    if (folder.kind == Kind::refused) throw os::Error(folder.message, os::error_invalid_name);
    return folder.path;
}

}  // namespace winsvc
