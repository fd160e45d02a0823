/*
 * Reads and writes device-independent bitmaps, both as BMP files and as the headless form held in
 * icons. Both decoders share read_header, which settles the layout, masks and palette, and
 * read_rows, which turns uncompressed rows into RGBA; run-length data goes through walk_rle
 * instead. The size and the presence of the pixel data are checked before an image is allocated.
 * The encoder writes a single form, 32-bit colour followed by a one-bit mask, which
 * decode_icon_bitmap can read back.
 */
#include "icon_images/dib.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <vector>

#include "icon_images/byte_reader.h"

namespace icon_images {
namespace {

enum Compression : std::uint32_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3, alpha_bitfields = 6 };

constexpr std::uint32_t core_header_size = 12, info_header_size = 40;

// One channel of a bit-field pixel: where its bits are and how to stretch them to 8 bits.
struct Channel {
    // Zero means the channel is absent. max is then zero too, so callers must test mask before
    // calling the operator, which divides by max.
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // Relies on shift being declared before max, since max is computed from it. The mask 0x03e0
    // gives shift 5 and max 31.
    explicit Channel(std::uint32_t m = 0) : mask(m), shift(m ? std::countr_zero(m) : 0), max(m >> shift) {}
    std::uint8_t operator()(std::uint32_t pixel) const {
        // Half of max is added to round to the nearest: 16 of 31 becomes (4080 + 15) / 31 = 132.
        // The product is 64-bit because a wide mask times 255 would overflow 32 bits.
        return std::uint8_t((std::uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max);
    }
};

struct Header {
    std::int64_t width = 0, height = 0;  // height as stored: negative for top-down rows
    int bits = 0;
    std::uint32_t compression = rgb;
    std::array<Channel, 4> channels;  // red, green, blue, alpha, for 16 and 32 bits
    std::vector<Rgba> palette;
    std::uint64_t tables_end = 0;  // where the colour table ends
};

// The header's own size field selects its layout. The bit depth and compression then decide
// whether masks, a palette or neither come next, and `tables` moves past whatever follows the
// header.
Header read_header(const ByteReader& in, std::uint64_t at) {
    Header h;
    std::uint32_t size = in.u32(at);
    std::uint32_t colours_used = 0;
    if (size == core_header_size) {
        // The 12-byte header has unsigned 16-bit dimensions and no compression field, so its rows
        // are bottom-up and compression stays rgb.
        h.width = in.u16(at + 4);
        h.height = in.u16(at + 6);
        h.bits = in.u16(at + 10);
    } else if (size >= info_header_size) {
        if (!in.fits(at, size)) in.fail("the bitmap header ends early");
        h.width = in.i32(at + 4);
        h.height = in.i32(at + 8);
        h.bits = in.u16(at + 14);
        h.compression = in.u32(at + 16);
        colours_used = in.u32(at + 32);
    } else {
        in.fail("a bitmap header of " + std::to_string(size) + " bytes");
    }
    std::uint64_t tables = at + size;

    if (h.bits == 16 || h.bits == 32) {
        if (h.compression == bitfields || h.compression == alpha_bitfields) {
            // The masks follow a 40-byte header; longer headers hold them (and alpha from V3 on).
            int count = h.compression == alpha_bitfields || size >= 56 ? 4 : 3;
            std::uint64_t masks = at + info_header_size;
            // The offset is the same in both cases: the masks lie either directly behind a 40-byte
            // header or at that position inside a longer one.
            for (int c = 0; c < count; ++c) h.channels[c] = Channel(in.u32(masks + 4 * c));
            // Only masks outside the header push the colour table back. Three of them put it at 40
            // + 12 = 52 bytes from the header's start.
            if (size == info_header_size) tables = masks + 4 * count;
        } else if (h.compression == rgb) {
            // Without explicit masks, 16 bits means five per channel and no alpha. At 32 bits the
            // top byte is taken as alpha for now; the decoders decide what to do if it is zero
            // throughout.
            h.channels =
                h.bits == 16
                    ? std::array{Channel(0x7c00), Channel(0x03e0), Channel(0x001f), Channel()}
                    : std::array{Channel(0xff0000), Channel(0xff00), Channel(0xff), Channel(0xff000000)};
        }
    }
    bool compression_fits =
        h.compression == rgb || (h.compression == rle8 && h.bits == 8) ||
        (h.compression == rle4 && h.bits == 4) ||
        ((h.compression == bitfields || h.compression == alpha_bitfields) && (h.bits == 16 || h.bits == 32));
    // This has to come before the palette is sized: past it, a depth of at most 8 can only be 1, 4
    // or 8, which the shift below and the bit arithmetic in read_rows depend on.
    if (!compression_fits ||
        (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32))
        in.fail("compression " + std::to_string(h.compression) + " with " + std::to_string(h.bits) +
                " bits per pixel");

    if (h.bits <= 8) {
        std::uint32_t count = 1u << h.bits;
        // A count of zero means a full table, and one larger than the depth can index is cut to
        // the full table.
        if (colours_used && colours_used < count) count = colours_used;
        // Entries are stored blue, green, red; the longer headers add a fourth byte, which is
        // skipped, and palette colours are opaque.
        int entry = size == core_header_size ? 3 : 4;
        std::string_view table = in.slice(tables, std::uint64_t(count) * entry);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto* c = reinterpret_cast<const std::uint8_t*>(table.data() + i * entry);
            h.palette.push_back({c[2], c[1], c[0], 255});
        }
        tables += std::uint64_t(count) * entry;
    }
    h.tables_end = tables;
    return h;
}

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 × 4
// = 16 bytes.
std::uint64_t row_bytes(std::int64_t width, int bits) {
    return (std::uint64_t(width) * bits + 31) / 32 * 4;
}

// The rows [at, at + stride × rows), checked without the product overflowing.
std::string_view rows_at(const ByteReader& in, std::uint64_t at, std::uint64_t stride, std::int64_t rows) {
    if (rows <= 0) return {};
    // Testing `at` first keeps the subtraction from wrapping. Dividing the remaining bytes by the
    // rows replaces the multiplication that could overflow, so the product below is known to fit.
    if (at > in.size() || stride > (in.size() - at) / std::uint64_t(rows)) in.fail("the pixels end early");
    return in.slice(at, stride * rows);
}

// A palette may be shorter than the bit depth allows, so an index past its end gives opaque black
// instead of reading outside it.
Rgba colour_at(const Header& h, std::uint32_t index) {
    return index < h.palette.size() ? h.palette[index] : Rgba{0, 0, 0, 255};
}

// Uncompressed rows into `image`; returns whether any pixel had a non-zero alpha.
bool read_rows(const Header& h, std::string_view data, bool top_down, Image& image) {
    std::uint64_t stride = row_bytes(h.width, h.bits);
    bool any_alpha = false;
    const Channel& alpha = h.channels[3];
    for (int y = 0; y < image.height(); ++y) {
        // In bottom-up data the first stored row is the picture's last one.
        const auto* in = reinterpret_cast<const std::uint8_t*>(data.data()) +
                         stride * std::uint64_t(top_down ? y : image.height() - 1 - y);
        Rgba* out = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            if (h.bits <= 8) {
                std::uint64_t bit = std::uint64_t(x) * h.bits;
                // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is in byte 1,
                // shifted right by 8 − 1 − 2 = 5; at 4 bits, x = 1 is the low nibble of byte 0.
                out[x] = colour_at(h, (in[bit / 8] >> (8 - h.bits - bit % 8)) & ((1 << h.bits) - 1));
            } else if (h.bits == 24) {
                out[x] = {in[3 * x + 2], in[3 * x + 1], in[3 * x], 255};
            } else {
                std::uint32_t p = h.bits == 16
                                      ? std::uint32_t(in[2 * x] | in[2 * x + 1] << 8)
                                      : std::uint32_t(in[4 * x] | in[4 * x + 1] << 8 | in[4 * x + 2] << 16 |
                                                      std::uint32_t(in[4 * x + 3]) << 24);
                // Without an alpha channel pixels are opaque but do not count toward any_alpha, so
                // the result speaks only of alpha that was really stored.
                std::uint8_t a = alpha.mask ? alpha(p) : 255;
                any_alpha |= alpha.mask && a != 0;
                out[x] = {h.channels[0].mask ? h.channels[0](p) : std::uint8_t(0),
                          h.channels[1].mask ? h.channels[1](p) : std::uint8_t(0),
                          h.channels[2].mask ? h.channels[2](p) : std::uint8_t(0), a};
            }
        }
    }
    return any_alpha;
}

// Walks RLE8 or RLE4 data, bottom-up, calling paint(x, row, index) for every pixel it sets (rows
// count from the bottom; x and row may lie outside the picture). Walked with nothing painted it
// shows, before any pixel memory exists, that the data is whole: a few bytes can claim a picture of
// a gigabyte, and deltas can legitimately skip most of one.
template <typename Paint>
void walk_rle(const Header& h, const ByteReader& in, std::uint64_t at, std::int64_t height, Paint paint) {
    std::int64_t x = 0, row = 0;
    for (std::uint64_t p = at; row < height;) {
        std::uint8_t count = in.u8(p), value = in.u8(p + 1);
        p += 2;
        if (count > 0) {  // a run of one index, or of two alternating nibbles
            // In RLE4 the high nibble comes first: a count of 5 with the value 0x1a paints 1, a,
            // 1, a, 1.
            for (int i = 0; i < count; ++i)
                paint(x++, row, h.bits == 8 ? value : (i % 2 ? value & 0x0f : value >> 4));
        } else if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // delta
            // A delta moves right and up the picture, since rows count from the bottom. The pixels
            // it jumps over are never painted.
            x += in.u8(p);
            row += in.u8(p + 1);
            p += 2;
        } else {  // `value` literal indices, padded to a 16-bit boundary
            std::uint64_t bytes = h.bits == 8 ? value : (value + 1) / 2;
            std::string_view literal = in.slice(p, bytes);
            for (int i = 0; i < value; ++i) {
                auto byte = std::uint8_t(literal[h.bits == 8 ? i : i / 2]);
                paint(x++, row, h.bits == 8 ? byte : (i % 2 ? byte & 0x0f : byte >> 4));
            }
            // Five RLE4 literals take 3 bytes, and rounding to an even number skips 4, which lands
            // on the next count and value pair.
            p += (bytes + 1) & ~std::uint64_t(1);
        }
    }
}

// RLE8 and RLE4 data into `image`; pixels the data skips stay transparent.
void read_rle(const Header& h, const ByteReader& in, std::uint64_t at, Image& image) {
    walk_rle(h, in, at, image.height(), [&](std::int64_t x, std::int64_t row, std::uint32_t index) {
        // x and row start at zero and only grow or return to zero, so the upper bounds are all
        // that needs testing. A run going past the right edge is clipped, not wrapped to the next
        // row.
        if (x < image.width() && row < image.height())
            image.at(int(x), int(image.height() - 1 - row)) = colour_at(h, index);
    });
}

void check_dimensions(const ByteReader& in, std::int64_t width, std::int64_t height) {
    // Signs are tested before the casts, which would turn a negative size into a huge unsigned
    // one.
    if (width < 0 || height < 0) in.fail("a negative size");
    codec::check_size(std::uint64_t(width), std::uint64_t(height));
}

Image new_image(const ByteReader& in, std::int64_t width, std::int64_t height) {
    check_dimensions(in, width, height);
    return Image(int(width), int(height));
}

}  // namespace

Image decode_bmp(std::string_view file) {
    return decode_bmp(file, file.size());
}

Image decode_bmp(std::string_view first_part, std::uint64_t file_size) {
    ByteReader in(first_part, "BMP", file_size);
    if (in.slice(0, 2) != "BM") in.fail("no BMP signature");
    // The 14-byte file header gives the pixels' position at offset 10, so the end of the tables is
    // not used here. The bitmap header follows at 14.
    std::uint32_t pixels_at = in.u32(10);
    Header h = read_header(in, 14);
    bool top_down = h.height < 0;
    if (top_down && (h.compression == rle8 || h.compression == rle4)) in.fail("top-down RLE rows");
    // Negating in 64 bits keeps even the lowest 32-bit height representable.
    const std::int64_t height = top_down ? -std::int64_t(h.height) : std::int64_t(h.height);
    if (h.compression == rle8 || h.compression == rle4) {
        check_dimensions(in, h.width, height);
        walk_rle(h, in, pixels_at, height, [](std::int64_t, std::int64_t, std::uint32_t) {});
        Image image = new_image(in, h.width, height);
        read_rle(h, in, pixels_at, image);
        return image;
    }
    // The rows are looked for before the picture is made: a header that claims a size the file
    // cannot hold costs no memory.
    check_dimensions(in, h.width, height);
    const std::string_view rows = rows_at(in, pixels_at, row_bytes(h.width, h.bits), height);
    Image image = new_image(in, h.width, height);
    // An alpha channel that is zero everywhere is taken as an unused fourth byte. Left as it is,
    // the whole picture would be invisible.
    if (!read_rows(h, rows, top_down, image) && h.channels[3].mask) {
        for (int y = 0; y < image.height(); ++y)
            for (Rgba* p = image.row(y); p != image.row(y) + image.width(); ++p) p->a = 255;
    }
    return image;
}

// An icon entry starts at the bitmap header, with no file header, and its pixels directly follow
// the tables. The stored height counts colour rows and mask rows together, so a 48-pixel icon says
// 96 and is halved throughout.
Image decode_icon_bitmap(std::string_view entry) {
    ByteReader in(entry, "ICO");
    Header h = read_header(in, 0);
    if (h.compression == rle8 || h.compression == rle4 || h.height < 0)
        in.fail("an icon bitmap that is not bottom-up and uncompressed");
    check_dimensions(in, h.width, h.height / 2);
    std::uint64_t stride = row_bytes(h.width, h.bits);
    const std::string_view rows = rows_at(in, h.tables_end, stride, h.height / 2);
    Image image = new_image(in, h.width, h.height / 2);
    // One non-zero alpha is enough for the stored alpha to stand; the mask is then neither needed
    // nor looked at.
    if (read_rows(h, rows, false, image)) return image;

    std::uint64_t mask_stride = row_bytes(h.width, 1);
    std::string_view mask = rows_at(in, h.tables_end + stride * image.height(), mask_stride, image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* bits =
            reinterpret_cast<const std::uint8_t*>(mask.data()) + mask_stride * (image.height() - 1 - y);
        // A set mask bit means transparent, a clear one opaque, with the leftmost pixel in the top
        // bit.
        for (int x = 0; x < image.width(); ++x) image.at(x, y).a = (bits[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
    return image;
}

// Reads just the size fields, without the tables or pixels, and gives none when the entry is too
// short for its header. The height is halved as in decode_icon_bitmap.
std::optional<Size> icon_bitmap_size(std::string_view entry) {
    ByteReader in(entry, "ICO");
    if (!in.fits(0, 12)) return std::nullopt;
    if (in.u32(0) == core_header_size) return Size{in.u16(4), in.u16(6) / 2};
    if (!in.fits(0, info_header_size)) return std::nullopt;
    return Size{in.i32(4), in.i32(8) / 2};
}

std::string encode_icon_bitmap(const Image& image) {
    int w = image.width(), h = image.height();
    std::uint32_t mask_stride = std::uint32_t(row_bytes(w, 1));
    std::string out;
    out.reserve(info_header_size + std::size_t(w) * h * 4 + std::size_t(mask_stride) * h);
    put_u32(out, info_header_size);
    put_u32(out, w);
    put_u32(out, 2 * h);  // colour rows and mask rows
    put_u16(out, 1);      // planes
    put_u16(out, 32);     // bits per pixel
    put_u32(out, rgb);
    // Bytes of both parts: a 16 × 16 image has 1024 of colour and 16 mask rows of 4 bytes, 1088 in
    // all.
    put_u32(out, std::uint32_t(w) * h * 4 + mask_stride * h);
    for (int i = 0; i < 4; ++i) put_u32(out, 0);  // resolution and colour counts
    for (int y = h - 1; y >= 0; --y)
        for (const Rgba* p = image.row(y); p != image.row(y) + w; ++p)
            out += {char(p->b), char(p->g), char(p->r), char(p->a)};
    // The mask is bottom-up like the colour. It matters for a wholly transparent image:
    // decode_icon_bitmap finds no alpha there and falls back on these bits, which, if left clear,
    // would make it opaque.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(mask_stride, '\0');
        for (int x = 0; x < w; ++x)
            if (image.at(x, y).a == 0) row[x / 8] = char(row[x / 8] | 0x80 >> (x % 8));
        out += row;
    }
    return out;
}

}  // namespace icon_images
