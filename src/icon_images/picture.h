// Opening picture files and saving PNG files.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "icon_images/image.h"

namespace icon_images {

// A picture file that cannot be opened; what() is "Cannot open '{path}': {reason}", or for a path
// that names no file at all "'{path}' is a folder, not a picture" or "'{path}' is a device, not a
// picture".
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes picture bytes, recognised by their leading bytes: ICO (and CUR) by decode_ico(), BMP by
// decode_bmp(), everything else by the codec, turned upright as a JPEG's or TIFF's orientation asks.
// codec::DecodeError when they cannot be decoded.
Image decode_picture(std::string_view bytes);

// Opens a picture file and decodes it as decode_picture() does; for an icon file, its largest image.
// Only an ordinary file on a disk is read (os::get_file_type, os::get_file_information), never a
// device or a folder; what no decoder reads is refused from its first bytes, and the rest is read
// piece by piece through the handle as the decoder needs it, never whole.
// PictureError for a device, a folder, a missing or unreadable file and for bytes that do not
// decode, naming the file; a refused access stays an os::PermissionError (with the same message),
// as the pipelines report it as such.
Image open_picture(const std::string& path);

// open_picture() and framed_as_opened() (over `background`) at once, for what needs the framed picture
// alone: a JPEG or PNG is framed from its rows as they are decoded (framed_rows.h) and is never whole
// in memory. The same failures as open_picture().
Image open_framed(const std::string& path, const std::string& background = "transparent");

// The image as the bytes of an RGBA PNG file.
std::string png_bytes(const Image& image);

// Writes the image as an RGBA PNG file through os::write_file (os::Error when it cannot be written).
void save_png(const Image& image, const std::string& path);

}  // namespace icon_images
