// Opening picture files and saving PNG files.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "icon_images/image.h"

namespace icon_images {

// A picture file that cannot be opened; what() is "Cannot open '{path}': {reason}".
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes picture bytes, recognised by their leading bytes: ICO (and CUR) by decode_ico(), BMP by
// decode_bmp(), everything else by the codec, turned upright as a JPEG's or TIFF's orientation asks.
// codec::DecodeError when they cannot be decoded.
Image decode_picture(std::string_view bytes);

// Reads a picture file through os::read_file and decodes it; for an icon file, its largest image.
// PictureError for a missing or unreadable file and for bytes that do not decode, naming the file;
// a refused access stays an os::PermissionError (with the same message), as the pipelines report it
// as such.
Image open_picture(const std::string& path);

// The image as the bytes of an RGBA PNG file.
std::string png_bytes(const Image& image);

// Writes the image as an RGBA PNG file through os::write_file (os::Error when it cannot be written).
void save_png(const Image& image, const std::string& path);

}  // namespace icon_images
