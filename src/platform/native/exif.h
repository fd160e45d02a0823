// The one thing the native codec reads from Exif data: the orientation (libjpeg hands over the APP1
// segment but does not parse it).
#pragma once

#include <string_view>

namespace codec::native {

// What an APP1 segment of Exif data begins with.
inline constexpr std::string_view exif_signature("Exif\0\0", 6);

// The Orientation (tag 274 of IFD0) of a JPEG APP1 segment's contents, the signature then TIFF data
// in either byte order: 1 to 8, or 1 when the segment is not Exif, has no such tag, or is malformed.
// Never reads outside `app1`.
int exif_orientation(std::string_view app1) noexcept;

}  // namespace codec::native
