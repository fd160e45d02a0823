// The Windows icon format: nine-size icons written from a picture, and the largest image read back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "icon_images/image.h"

namespace icon_images {

// The icon sizes, in pixels, of every icon the program writes, in the order written. Windows draws
// 16, 20, 24, 32, 40, 48, 64 and 256 at 100-400 % display scaling and blurs a size it has to shrink
// from the next larger one, so each of those has its own entry.
inline constexpr std::array<int, 9> SIZES{256, 128, 64, 48, 40, 32, 24, 20, 16};

// The picture resized (Lanczos) to a square of each side, each from the whole picture, never from a
// smaller result: a picture that is not square is stretched, a small one enlarged. The icon formats
// take their sizes from it.
std::vector<Image> square_sizes(ImageView picture, std::span<const int> sides);

// The bytes of an icon file with one square entry per size of SIZES, each resized (Lanczos) from
// the whole picture, never from a smaller result: a picture that is not square is stretched, a small
// one enlarged. Every entry keeps its alpha. The 256 entry is stored as PNG, which keeps the file
// small; the others as 32-bit bitmaps with an AND mask, which every icon reader takes.
std::string encode_ico(ImageView picture);

// The bytes of an icon file whose entries are these images as they are, one per size of SIZES in its
// order (each square, of that side): the 256 entry as PNG, the others as bitmaps, as encode_ico
// writes them. Throws std::invalid_argument when the images are not those sizes.
std::string encode_ico_images(std::span<const Image> images);

// Writes encode_ico(picture) to `out_path` (through os::write_file), whatever its extension;
// os::Error when the file cannot be written.
void image_to_ico(ImageView picture, const std::string& out_path);

// The largest image of an icon (or cursor) file: the entry with the most pixels by the size its own
// data gives, then the one of most bits per pixel, then the first. PNG entries go to the codec,
// bitmap entries to decode_icon_bitmap(). Every offset and size is checked against the file;
// codec::DecodeError ("the ICO data is truncated or corrupt (...)", or the entry's own failure).
Image decode_ico(std::string_view file);
// The same from the first part of a file of `file_size` bytes: MoreBytesNeeded (byte_reader.h)
// when it needs bytes past that part.
Image decode_ico(std::string_view first_part, std::uint64_t file_size);

// Every entry of an icon file decoded, in the directory's order, for a file that is to be used as it
// is: each entry must decode and have the size its directory line gives (0 there meaning 256), and
// the file must be an icon, not a cursor. codec::DecodeError ("the ICO data is truncated or corrupt
// (...)", naming the entry) for the first one that does not.
std::vector<Image> decode_ico_entries(std::string_view file);

// An icon file that a pipeline is to install as it is, checked first: decode_ico_entries of its
// bytes. os::Error when it cannot be read; std::runtime_error "Cannot use '{path}' as an icon:
// {reason}" when it is no well-formed icon (or larger than any icon of ours, MAX_ICON_FILE bytes).
inline constexpr std::uint64_t MAX_ICON_FILE = std::uint64_t{64} << 20;
std::vector<Image> read_ico_entries(const std::string& path);

}  // namespace icon_images
