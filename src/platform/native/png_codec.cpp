// PNG through libpng's full interface, which hands over the samples as stored (the simplified one
// would apply the file's gamma).
//
// libpng reports errors by longjmp. Each function that calls setjmp keeps only trivially
// destructible locals; the structures, the picture and the row pointers belong to the caller's
// frame, which the jump never crosses, so that nothing is leaked or skipped.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "platform/native/decoders.h"

namespace codec::native {
namespace {

struct Session {
    std::string_view input;
    std::size_t position = 0;
    std::string* output = nullptr;
    char error[200] = "";
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool writing = false;

    ~Session() {
        if (writing)
            png_destroy_write_struct(&png, &info);
        else if (png)
            png_destroy_read_struct(&png, &info, nullptr);
    }
};

void on_error(png_structp png, png_const_charp message) {
    auto* session = static_cast<Session*>(png_get_error_ptr(png));
    std::snprintf(session->error, sizeof session->error, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* session = static_cast<Session*>(png_get_io_ptr(png));
    if (count > session->input.size() - session->position) png_error(png, "the data ends early");
    std::memcpy(out, session->input.data() + session->position, count);
    session->position += count;
}

void write_bytes(png_structp png, png_bytep data, png_size_t count) {
    static_cast<Session*>(png_get_io_ptr(png))->output->append(reinterpret_cast<const char*>(data), count);
}

void flush(png_structp) {}

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The bytes the image data inflates to: each row of each interlace pass is a filter byte and the
// row's samples.
std::uint64_t stored_size(std::uint64_t width, std::uint64_t height, unsigned bits_per_pixel, bool interlaced) {
    struct Pass {
        unsigned x0, y0, dx, dy;
    };
    constexpr Pass whole[] = {{0, 0, 1, 1}};
    constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const Pass& p : interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(whole)) {
        if (width <= p.x0 || height <= p.y0) continue;
        std::uint64_t columns = (width - p.x0 + p.dx - 1) / p.dx, rows = (height - p.y0 + p.dy - 1) / p.dy;
        total += rows * (1 + (columns * bits_per_pixel + 7) / 8);
    }
    return total;
}

// Whether the IDAT chunks inflate to at least `needed` bytes, found by inflating them into a small
// scratch buffer: a file of a few bytes that claims a gigabyte of pixels is refused at that cost.
bool holds_image_data(std::string_view bytes, std::uint64_t needed) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    unsigned char scratch[1 << 16];
    std::uint64_t inflated = 0;
    int status = Z_OK;
    for (std::size_t at = 8; at + 12 <= bytes.size() && status == Z_OK && inflated < needed;) {
        std::uint32_t length = big_endian(bytes, at);
        if (length > bytes.size() - at - 12) break;
        if (bytes.substr(at + 4, 4) == "IDAT") {
            // zlib's input pointer is not const, but inflate only reads through it.
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at + 8));
            z.avail_in = length;
            while (z.avail_in && status == Z_OK && inflated < needed) {
                z.next_out = scratch;
                z.avail_out = sizeof scratch;
                status = inflate(&z, Z_NO_FLUSH);
                inflated += sizeof scratch - z.avail_out;
                if (status == Z_BUF_ERROR) status = Z_OK;  // the chunk is used up; the next one follows
            }
        }
        at += std::size_t(length) + 12;
    }
    inflateEnd(&z);
    return inflated >= needed;
}

// The IHDR's size, read by hand so that an empty or oversized picture is refused with the contract's
// own words before libpng allocates anything; and the data of a picture large for its file is looked
// for first.
void check_header(std::string_view bytes) {
    if (bytes.size() < 29 || bytes.substr(12, 4) != "IHDR") fail_corrupt("PNG", "no IHDR chunk");
    std::uint64_t width = big_endian(bytes, 16), height = big_endian(bytes, 20);
    check_size(width, height);
    if (!large_for_its_file(width, height, bytes.size())) return;
    constexpr unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    unsigned depth = static_cast<unsigned char>(bytes[24]), type = static_cast<unsigned char>(bytes[25]);
    unsigned bits = (type < std::size(channels) ? channels[type] : 4) * std::clamp(depth, 1u, 16u);
    if (!holds_image_data(bytes, stored_size(width, height, std::max(bits, 1u), bytes[28] == 1)))
        fail_corrupt("PNG", "the image data ends early");
}

bool read_png(Session& s, Picture& picture, std::vector<png_bytep>& rows) {
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.info) {
        std::snprintf(s.error, sizeof s.error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s, read_bytes);
    png_read_info(s.png, s.info);

    png_set_expand(s.png);  // palette to RGB, grey below 8 bits to 8 bits, tRNS to alpha
    png_set_scale_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_add_alpha(s.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);

    picture = picture_to_overwrite(png_get_image_width(s.png, s.info), png_get_image_height(s.png, s.info));
    rows.resize(picture.height);
    for (int y = 0; y < picture.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(picture.pixels.data() + std::size_t(y) * picture.width);
    png_read_image(s.png, rows.data());
    png_read_end(s.png, nullptr);
    return true;
}

bool write_png(Session& s, const Rgba* pixels, int width, int height, std::vector<png_bytep>& rows) {
    s.writing = true;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.info) {
        std::snprintf(s.error, sizeof s.error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, &s, write_bytes, flush);
    png_set_IHDR(s.png, s.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The Paeth filter on every row and run-length deflate: for an icon's 256 × 256 photograph an
    // eighth of the time of libpng's default (every filter tried on each row, full deflate), and a
    // file no larger; flat artwork comes out a little larger.
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_strategy(s.png, Z_RLE);
    png_write_info(s.png, s.info);
    rows.resize(height);
    // libpng's row type is not const, but writing only reads through it.
    for (int y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<Rgba*>(pixels + std::size_t(y) * width));
    png_write_image(s.png, rows.data());
    png_write_end(s.png, nullptr);
    return true;
}

}  // namespace

Picture decode_png(std::string_view bytes) {
    check_header(bytes);
    Session session{bytes};
    Picture picture;
    std::vector<png_bytep> rows;
    if (!read_png(session, picture, rows)) fail_corrupt("PNG", session.error);
    return picture;
}

}  // namespace codec::native

namespace codec {

std::string encode_png(const Rgba* pixels, int width, int height) {
    if (width < 1 || height < 1) throw std::runtime_error("Cannot encode PNG: the picture has no pixels");
    std::string out;
    native::Session session;
    session.output = &out;
    std::vector<png_bytep> rows;
    if (!native::write_png(session, pixels, width, height, rows))
        throw std::runtime_error(std::string("Cannot encode PNG: ") + session.error);
    return out;
}

}  // namespace codec
