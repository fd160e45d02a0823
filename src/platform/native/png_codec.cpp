// PNG through libpng's full interface, which hands over the samples as stored (the simplified one
// would apply the file's gamma).
//
// libpng reports errors by longjmp. Each function that calls setjmp keeps only trivially
// destructible locals; the structures, the picture and the row pointers belong to the caller's
// frame, which the jump never crosses, so that nothing is leaked or skipped.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// The IHDR's size, read by hand so that an empty or oversized picture is refused with the contract's
// own words before libpng allocates anything.
void check_header_size(std::string_view bytes) {
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") fail_corrupt("PNG", "no IHDR chunk");
    auto big_endian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    check_size(big_endian(16), big_endian(20));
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

    picture = new_picture(png_get_image_width(s.png, s.info), png_get_image_height(s.png, s.info));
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
    check_header_size(bytes);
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
