#include "icon_images/picture.h"

#include <algorithm>
#include <utility>

#include "icon_images/byte_reader.h"
#include "icon_images/crop_model.h"
#include "icon_images/dib.h"
#include "icon_images/framed_rows.h"
#include "icon_images/ico.h"
#include "icon_images/orientation.h"
#include "icon_images/picture_file.h"
#include "platform/codec.h"
#include "platform/os.h"

namespace icon_images {

namespace {

// Who decodes a picture, from its leading bytes: icons (and cursors) and BMP files our own code,
// everything else the codec, which refuses what it cannot read.
enum class Decoder { ico, bmp, codec };

Decoder decoder_for(std::string_view leading) {
    if (leading.starts_with(std::string_view("\0\0\1\0", 4)) || leading.starts_with(std::string_view("\0\0\2\0", 4)))
        return Decoder::ico;
    if (leading.starts_with("BM")) return Decoder::bmp;
    return Decoder::codec;
}

// Icons and BMP files are decoded from memory by our own code: the file is read only as far as the
// decoder looks into it (the headers, then the rows or the entries they point to), from a first
// part on, the decoder starting again with more whenever it needs it. Nothing past what the
// headers reach is read, and a file no larger than what is decoded from it is held at most once.
template <class Decode>
Image decode_read_so_far(PictureFile& file, Decode decode) {
    constexpr std::uint64_t first_part = 64 * 1024;
    std::uint64_t size = file.size();
    std::string bytes;
    std::uint64_t wanted = std::min(size, first_part);
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(wanted);
        bytes.resize(had + file.read(had, bytes.data() + had, wanted - had));
        // A file that has shrunk ends where its bytes do.
        if (bytes.size() < wanted) size = bytes.size();
        try {
            return decode(std::string_view(bytes), size);
        } catch (const MoreBytesNeeded& more) {
            // Twice as far at least, so that a decoder that goes on byte by byte starts again only a
            // few times.
            wanted = std::min(size, std::max<std::uint64_t>(more.end, 2 * bytes.size()));
        }
    }
}

Decoder decoder_for(PictureFile& file) {
    char leading[codec::signature_size];
    const std::size_t n = file.read(0, leading, sizeof leading);
    return decoder_for(std::string_view(leading, n));
}

Image decode_file(PictureFile& file) {
    switch (decoder_for(file)) {
        case Decoder::ico:
            return decode_read_so_far(file, [](std::string_view part, std::uint64_t size) { return decode_ico(part, size); });
        case Decoder::bmp:
            return decode_read_so_far(file, [](std::string_view part, std::uint64_t size) { return decode_bmp(part, size); });
        case Decoder::codec:
            break;
    }
    return Image(decode_upright(file));
}

// What `use` makes of the picture file at `path`, with the failures of opening and decoding it worded
// as open_picture() words them.
template <class Use>
Image with_picture_file(const std::string& path, Use use) {
    const std::string failure = "Cannot open '" + path + "': ";
    try {
        PictureFile file(path);
        return use(file);
    } catch (const os::Error& e) {
        // The platform's own words for the reason, after ours.
        if (dynamic_cast<const os::PermissionError*>(&e))
            throw os::PermissionError(failure + e.reason(), e.code());
        throw PictureError(failure + e.reason());
    } catch (const codec::DecodeError& e) {
        throw PictureError(failure + e.what());
    }
}

}  // namespace

Image decode_picture(std::string_view bytes) {
    switch (decoder_for(bytes.substr(0, codec::signature_size))) {
        case Decoder::ico:
            return decode_ico(bytes);
        case Decoder::bmp:
            return decode_bmp(bytes);
        case Decoder::codec:
            break;
    }
    codec::BytesSource source(bytes);
    return Image(decode_upright(source));
}

Image open_picture(const std::string& path) {
    return with_picture_file(path, decode_file);
}

Image open_framed(const std::string& path, const std::string& background) {
    return with_picture_file(path, [&](PictureFile& file) {
        if (decoder_for(file) == Decoder::codec) return framed_from_rows(file, background);
        return framed_as_opened(decode_file(file), background);
    });
}

std::string png_bytes(const Image& image) {
    return codec::encode_png(image.data(), image.width(), image.height());
}

void save_png(const Image& image, const std::string& path) {
    os::write_file(path, png_bytes(image));
}

}  // namespace icon_images
