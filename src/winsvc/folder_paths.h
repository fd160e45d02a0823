// What a folder argument names, as Windows will take it: a folder, a drive's root, a share's root,
// or something that is no folder at all. Both programs and the folder pipelines resolve a folder
// given by a user here, so that every one of them means the same folder by the same text.
#pragma once

#include <string>

namespace winsvc {

struct FolderPath {
    enum class Kind { folder, drive_root, share_root, refused };
    Kind kind = Kind::refused;
    // As resolved: "D:\My Photos", "\\server\share\x" (no trailing backslash); a root keeps its
    // backslash ("E:\", "\\server\share\"); empty when refused.
    std::string path;
    // drive_root: the drive's letter, upper case.
    std::string letter;
    // refused and share_root: why it is no folder, naming what it is, without a full stop.
    std::string message;
};

// Windows' own reading of the text (GetFullPathNameW), with what that reading hides made plain:
//  - a last part that ends with a dot or a space is refused, since Windows drops it and would use
//    another folder ("D:\Photos." is D:\Photos to it);
//  - "\\?\" is taken literally, as Windows takes it, and the folder is given in its usual form
//    ("\\?\D:\x" is D:\x, "\\?\UNC\server\share\x" is \\server\share\x) when that form names the
//    same folder, else refused ("\\?\D:\x\.." names no folder "..");
//  - "\\.\D:\x" is D:\x; other device paths (\\.\COM1, \\?\GLOBALROOT\..., a volume's root) and a
//    last part that is a device's name (D:\x\NUL, CON.txt) are refused, as is a ':' after the
//    drive, which names a stream;
//  - every spelling of a drive's root ("D:\x\..", "\\?\E:", "//./E:/") is that root;
//  - what the result names is what Windows takes it for when it reads it again.
FolderPath resolve_folder(const std::string& text);

// resolve_folder's path for a folder or a root (what canonical_folder has always given); throws
// os::Error (error_invalid_name) with the message for what is no folder.
std::string resolved_folder_path(const std::string& text);

}  // namespace winsvc
