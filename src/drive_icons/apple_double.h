// The AppleDouble file (version 2) in which macOS keeps the Finder information of a folder on a FAT
// or exFAT volume, "._" followed by its name: "._." for the root. Finder shows a volume's
// .VolumeIcon.icns only when the root's Finder flags have kHasCustomIcon. A file another Mac wrote
// may hold more (a resource fork, extended attributes in the Finder Info's padding): every byte of
// it but our one flag is kept.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace drive_icons {

// FolderInfo.frFlags: kHasCustomIcon.
inline constexpr std::uint16_t HAS_CUSTOM_ICON = 0x0400;

// Larger than any Finder information of a folder; a larger file is not read.
inline constexpr std::uint64_t MAX_APPLE_DOUBLE = std::uint64_t{16} << 20;

// Bytes that are no AppleDouble file we can read: the reason, in lower case.
class NotAppleDouble : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A new file as a Mac writes one for a folder: the Finder Info entry (id 9, 32 bytes) holding
// `flags` in frFlags and zeros elsewhere, then an empty resource fork (id 2), "Mac OS X" in the
// filler.
std::string new_apple_double(std::uint16_t flags);

// The Finder flags of the file; 0 when it has no Finder Info entry. Throws NotAppleDouble.
std::uint16_t finder_flags(std::string_view file);

// The file with `flag` set or cleared in frFlags and every other byte as it was. A file without a
// Finder Info entry gets one (first, as a Mac's), the other entries moved behind it unchanged.
// Throws NotAppleDouble.
std::string with_finder_flag(std::string_view file, std::uint16_t flag, bool set);

// Whether nothing is left in the file: no entry but empty ones and a Finder Info of zeros alone, as a
// Mac deletes it. Throws NotAppleDouble.
bool holds_nothing(std::string_view file);

}  // namespace drive_icons
