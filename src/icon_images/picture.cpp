#include "icon_images/picture.h"

#include <utility>

#include "icon_images/dib.h"
#include "icon_images/ico.h"
#include "icon_images/orientation.h"
#include "platform/codec.h"
#include "platform/os.h"

namespace icon_images {

Image decode_picture(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\0\0\1\0", 4)) ||
        bytes.starts_with(std::string_view("\0\0\2\0", 4)))
        return decode_ico(bytes);
    if (bytes.starts_with("BM")) return decode_bmp(bytes);
    codec::Picture picture = codec::decode(bytes);
    apply_orientation(picture);
    return Image(std::move(picture));
}

Image open_picture(const std::string& path) {
    std::string failure = "Cannot open '" + path + "': ";
    std::string bytes;
    try {
        bytes = os::read_file(path);
    } catch (const os::Error& e) {
        // The platform says "Cannot read '{path}': {reason}"; the reason alone follows our own words.
        std::string reason = e.what(), read_failure = "Cannot read '" + path + "': ";
        if (reason.starts_with(read_failure)) reason.erase(0, read_failure.size());
        if (dynamic_cast<const os::PermissionError*>(&e))
            throw os::PermissionError(failure + reason, e.code());
        throw PictureError(failure + reason);
    }
    try {
        return decode_picture(bytes);
    } catch (const codec::DecodeError& e) {
        throw PictureError(failure + e.what());
    }
}

std::string png_bytes(const Image& image) {
    return codec::encode_png(image.data(), image.width(), image.height());
}

void save_png(const Image& image, const std::string& path) {
    os::write_file(path, png_bytes(image));
}

}  // namespace icon_images
