// Device-independent bitmaps, as .bmp files hold them and as icon entries do. Read here rather than
// by the codec, so that BMP files and bitmap icon entries decode the same on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "icon_images/image.h"

namespace icon_images {

// A .bmp file: BITMAPFILEHEADER, then a BITMAPCOREHEADER, BITMAPINFOHEADER or one of its longer
// successors (V2 to V5), the colour table and the pixels at the file header's offset.
// - 1, 4 and 8 bits per pixel with a colour table (also RLE8 and RLE4, whose skipped pixels stay
//   transparent), 16 and 32 bits as 5-5-5 / BGRX or through bit-field masks, 24 bits BGR;
//   bottom-up and top-down row orders;
// - 32-bit pixels keep their alpha byte (or alpha mask), unless it is 0 everywhere: then, as most
//   writers leave that byte unused, the picture is opaque; every other depth is opaque.
// Throws codec::DecodeError ("the BMP data is truncated or corrupt (...)", or the size rule).
Image decode_bmp(std::string_view file);
// The same from the first part of a file of `file_size` bytes: MoreBytesNeeded (byte_reader.h)
// when it needs bytes past that part.
Image decode_bmp(std::string_view first_part, std::uint64_t file_size);

// The bitmap of an icon entry: a header as above whose height counts the colour rows and the AND
// mask's rows together, the colour table, the colour rows, then the 1-bit AND mask (1 = transparent),
// all bottom-up and uncompressed. A 32-bit entry keeps its alpha; one whose alpha is 0 everywhere,
// and every entry of fewer bits, takes its transparency from the AND mask.
Image decode_icon_bitmap(std::string_view entry);

// The size an icon entry's header gives, for choosing among entries before decoding one; absent when
// the header cannot be read.
std::optional<Size> icon_bitmap_size(std::string_view entry);

// A 32-bit icon entry: BITMAPINFOHEADER, bottom-up BGRA rows, and an AND mask that is set where alpha
// is 0, for readers that ignore alpha.
std::string encode_icon_bitmap(const Image& image);

}  // namespace icon_images
