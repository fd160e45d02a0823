/*
 * Writes icon files from a picture or from ready-made images, and reads them back in two ways.
 * Writing resizes to SIZES, encodes each image, then lays out a directory followed by the entries'
 * data. decode_ico is lenient and returns one image, the best that decodes, while
 * decode_ico_entries is strict and returns all of them or throws. read_ico_entries puts a size
 * limit and a message naming the path around the strict reading.
 */
#include "icon_images/ico.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "icon_images/byte_reader.h"
#include "icon_images/dib.h"
#include "icon_images/resample.h"
#include "platform/os.h"

namespace icon_images {
namespace {

constexpr std::size_t header_size = 6, entry_size = 16;
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

// Checks no bounds: the caller makes sure that four bytes follow `at`.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

// The size an entry's data gives: a PNG's IHDR, or the bitmap header.
std::optional<Size> entry_size_of(std::string_view data) {
    if (data.starts_with(png_signature)) {
        if (data.size() < 24) return std::nullopt;
        // Capping each side at 2^30 keeps it within an int, and keeps the product of two sides, at
        // most 2^60, within the 64 bits used for ranking.
        return Size{int(std::min<std::uint32_t>(big_endian(data, 16), 1 << 30)),
                    int(std::min<std::uint32_t>(big_endian(data, 20), 1 << 30))};
    }
    return icon_bitmap_size(data);
}

}  // namespace

// Asks for a square per side whatever the picture's shape, in the order given. encode_ico depends
// on that order, as encode_ico_images matches images to SIZES by index.
std::vector<Image> square_sizes(ImageView picture, std::span<const int> sides) {
    std::vector<Size> sizes;
    for (const int side : sides) sizes.push_back({side, side});
    return resize_each(picture, sizes);
}

std::string encode_ico(ImageView picture) {
    return encode_ico_images(square_sizes(picture, SIZES));
}

std::string encode_ico_images(std::span<const Image> images) {
    if (images.size() != SIZES.size())
        throw std::invalid_argument("an icon takes " + std::to_string(SIZES.size()) + " images, not " +
                                    std::to_string(images.size()));
    // The directory below is written from these widths, and a side has one byte there, so sizes
    // are settled before anything is encoded.
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].width() != SIZES[i] || images[i].height() != SIZES[i])
            throw std::invalid_argument("image " + std::to_string(i + 1) + " of the icon is " +
                                        std::to_string(images[i].width()) + " × " +
                                        std::to_string(images[i].height()) + ", not " +
                                        std::to_string(SIZES[i]) + " × " + std::to_string(SIZES[i]));

    std::vector<std::string> entries;
    // The 256-pixel image is stored as a PNG, the smaller ones as 32-bit bitmaps with a mask.
    for (const Image& image : images)
        entries.push_back(image.width() == 256
                              ? codec::encode_png(image.data(), image.width(), image.height())
                              : encode_icon_bitmap(image));

    std::string out;
    put_u16(out, 0);  // reserved
    put_u16(out, 1);  // an icon
    put_u16(out, std::uint16_t(entries.size()));
    // Data starts right after the directory: with three entries, at 6 + 16 × 3 = 54. Each entry
    // then moves the offset on by its own length.
    std::uint32_t offset = std::uint32_t(header_size + entry_size * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        int side = images[i].width();
        out += char(side & 0xff);  // 256 is written as 0
        out += char(side & 0xff);
        out += '\0';       // no colour table
        out += '\0';       // reserved
        put_u16(out, 1);   // planes
        put_u16(out, 32);  // bits per pixel
        put_u32(out, std::uint32_t(entries[i].size()));
        put_u32(out, offset);
        offset += std::uint32_t(entries[i].size());
    }
    // Same order as the directory, with no padding, or the offsets written above would point
    // elsewhere.
    for (const std::string& entry : entries) out += entry;
    return out;
}

void image_to_ico(ImageView picture, const std::string& out_path) {
    os::write_file(out_path, encode_ico(picture));
}

Image decode_ico(std::string_view file) {
    return decode_ico(file, file.size());
}

Image decode_ico(std::string_view first_part, std::uint64_t file_size) {
    ByteReader in(first_part, "ICO", file_size);
    std::uint16_t type = in.u16(2), count = in.u16(4);
    // Type 2, a cursor, is accepted here too; decode_ico_entries takes type 1 alone.
    if (in.u16(0) != 0 || (type != 1 && type != 2)) in.fail("not an icon header");
    if (count == 0) in.fail("no images");
    in.slice(header_size, entry_size * count);  // the whole directory is there

    // The largest entry (the one with more bits among equals) that decodes: one that claims a
    // size it cannot hold, or is damaged, gives way to the next.
    struct Candidate {
        // A view rather than a copy, so the file's bytes must outlive the candidates.
        std::string_view data;
        std::int64_t pixels;
        int bits;
    };
    std::vector<Candidate> candidates;
    std::optional<std::string> unreadable;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t at = header_size + entry_size * i;
        std::string_view data = in.slice(in.u32(at + 12), in.u32(at + 8));
        auto size = entry_size_of(data);
        if (!size) {
            // Remembers the first such entry; it is reported if no entry has a readable header.
            if (!unreadable) unreadable = "image " + std::to_string(i + 1) + " has no readable header";
            continue;
        }
        // A cursor's directory holds its hot spot where an icon's holds planes and bits.
        int bits = data.starts_with(png_signature) ? 32 : type == 1 ? in.u16(at + 6) : 0;
        // Widened before multiplying, since two large sides would overflow an int. A cursor's
        // bitmap ranks with 0 bits, so behind a PNG of equal size.
        candidates.push_back({data, std::int64_t(size->width) * size->height, bits});
    }
    // 48 × 48 at 32 bits goes before 48 × 48 at 8 bits, and both before 32 × 32 at any depth. Full
    // ties stay in directory order, because the sort is stable.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.pixels > b.pixels || (a.pixels == b.pixels && a.bits > b.bits);
    });
    std::exception_ptr first_failure;
    for (const Candidate& c : candidates) {
        try {
            if (c.data.starts_with(png_signature)) return Image(codec::decode(c.data));
            return decode_icon_bitmap(c.data);
        } catch (const std::exception&) {
            // Keeps the failure of the best-ranked entry, which says more than that of a smaller
            // fallback.
            if (!first_failure) first_failure = std::current_exception();
        }
    }
    if (first_failure) std::rethrow_exception(first_failure);
    // Reached when there were no candidates. As count is not 0, every entry then lacked a readable
    // header and `unreadable` is set.
    in.fail(*unreadable);
}

// Images come back in directory order, and one bad entry fails the whole file.
std::vector<Image> decode_ico_entries(std::string_view file) {
    ByteReader in(file, "ICO");
    const std::uint16_t count = in.u16(4);
    if (in.u16(0) != 0 || in.u16(2) != 1) in.fail("not an icon header");
    if (count == 0) in.fail("no images");
    in.slice(header_size, entry_size * count);
    std::vector<Image> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = header_size + entry_size * i;
        const std::string name = "image " + std::to_string(i + 1);
        // A side byte of 0 stands for 256, the reverse of the `side & 0xff` in encode_ico_images.
        const int width = in.u8(at) ? in.u8(at) : 256, height = in.u8(at + 1) ? in.u8(at + 1) : 256;
        const std::string_view data = in.slice(in.u32(at + 12), in.u32(at + 8));
        Image image;
        try {
            image = data.starts_with(png_signature) ? Image(codec::decode(data)) : decode_icon_bitmap(data);
        } catch (const codec::DecodeError& e) {
            // Adds the entry's number to a decoding error; other exceptions pass through
            // unchanged.
            in.fail(name + ": " + e.what());
        }
        // The decoded size must match the directory's, so a caller can rely on either.
        if (image.width() != width || image.height() != height)
            in.fail(name + " is " + std::to_string(image.width()) + " × " + std::to_string(image.height()) +
                    " where the directory says " + std::to_string(width) + " × " + std::to_string(height));
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<Image> read_ico_entries(const std::string& path) {
    // Builds the exception without throwing it, so each use below keeps its own `throw`.
    const auto refused = [&](const std::string& reason) {
        return std::runtime_error("Cannot use '" + path + "' as an icon: " + reason);
    };
    const std::uint64_t size = os::file_size(path);
    // Checked before reading, so that an oversized file is never loaded into memory.
    if (size > MAX_ICON_FILE)
        throw refused("it is " + std::to_string(size) + " bytes, more than an icon file holds");
    const std::string bytes = os::read_file(path);
    try {
        return decode_ico_entries(bytes);
    } catch (const codec::DecodeError& e) {
        // Decoding errors alone gain the path here; what os::file_size or os::read_file throws is
        // passed on as it is.
        throw refused(e.what());
    }
}

}  // namespace icon_images
