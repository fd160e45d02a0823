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
#include <utility>
#include <vector>

#include "platform/native/decoders.h"

namespace codec::native {
namespace {

struct Session {
    Input* input = nullptr;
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
    if (session->input->read(out, count) != count) png_error(png, "the data ends early");
}

void write_bytes(png_structp png, png_bytep data, png_size_t count) {
    static_cast<Session*>(png_get_io_ptr(png))->output->append(reinterpret_cast<const char*>(data), count);
}

void flush(png_structp) {}

std::uint32_t big_endian(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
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

// Whether the IDAT chunks inflate to at least `needed` bytes, found by inflating them piece by piece
// into a small scratch buffer: a file of a few bytes that claims a gigabyte of pixels is refused at
// that cost.
bool holds_image_data(Input& input, std::uint64_t needed) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    std::vector<unsigned char> piece(1 << 16), scratch(1 << 16);
    std::uint64_t inflated = 0;
    int status = Z_OK;
    const std::uint64_t size = input.size();
    for (std::uint64_t at = 8; at + 12 <= size && status == Z_OK && inflated < needed;) {
        unsigned char header[8];
        if (input.read_at(at, header, 8) != 8) break;
        const std::uint32_t length = big_endian(header);
        if (length > size - at - 12) break;
        if (std::memcmp(header + 4, "IDAT", 4) == 0) {
            for (std::uint64_t done = 0; done < length && status == Z_OK && inflated < needed;) {
                z.avail_in = static_cast<uInt>(
                    input.read_at(at + 8 + done, piece.data(), std::min<std::uint64_t>(piece.size(), length - done)));
                if (z.avail_in == 0) break;
                done += z.avail_in;
                z.next_in = piece.data();
                while (z.avail_in && status == Z_OK && inflated < needed) {
                    z.next_out = scratch.data();
                    z.avail_out = static_cast<uInt>(scratch.size());
                    status = inflate(&z, Z_NO_FLUSH);
                    inflated += scratch.size() - z.avail_out;
                    if (status == Z_BUF_ERROR) status = Z_OK;  // the piece is used up; the next one follows
                }
            }
        }
        at += std::uint64_t(length) + 12;
    }
    inflateEnd(&z);
    return inflated >= needed;
}

// The IHDR's size, read by hand so that an empty or oversized picture is refused with the contract's
// own words before libpng allocates anything; and the data of a picture large for its file is looked
// for first.
void check_header(Input& input) {
    unsigned char h[29];
    if (input.read_at(0, h, sizeof h) != sizeof h || std::memcmp(h + 12, "IHDR", 4) != 0)
        fail_corrupt("PNG", "no IHDR chunk");
    std::uint64_t width = big_endian(h + 16), height = big_endian(h + 20);
    check_size(width, height);
    if (!large_for_its_file(width, height, input.size())) return;
    constexpr unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    unsigned depth = h[24], type = h[25];
    unsigned bits = (type < std::size(channels) ? channels[type] : 4) * std::clamp(depth, 1u, 16u);
    if (!holds_image_data(input, stored_size(width, height, std::max(bits, 1u), h[28] == 1)))
        fail_corrupt("PNG", "the image data ends early");
}

// The rows of a band, decoded into it and handed to the sink, one band after another.
constexpr int band_rows = 16;

// The picture into `picture` when it is interlaced (its rows are only known once the last pass is
// in) or the sink declines its rows, else band by band into `band` and on to the sink.
bool read_png(Session& s, RowSink& sink, bool& in_rows, Picture& picture, std::vector<png_bytep>& rows,
              std::vector<Rgba>& band) {
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.info) {
        std::snprintf(s.error, sizeof s.error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s, read_bytes);
    png_read_info(s.png, s.info);
    // Before the expansion below gives every picture an alpha channel.
    const bool opaque = !(png_get_color_type(s.png, s.info) & PNG_COLOR_MASK_ALPHA) &&
                        !png_get_valid(s.png, s.info, PNG_INFO_tRNS);

    png_set_expand(s.png);  // palette to RGB, grey below 8 bits to 8 bits, tRNS to alpha
    png_set_scale_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_add_alpha(s.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);

    const int width = int(png_get_image_width(s.png, s.info)),
              height = int(png_get_image_height(s.png, s.info));
    in_rows =
        png_get_interlace_type(s.png, s.info) == PNG_INTERLACE_NONE && sink.begin(width, height, 1, opaque);
    if (!in_rows) {
        picture = picture_to_overwrite(width, height);
        rows.resize(picture.height);
        for (int y = 0; y < picture.height; ++y)
            rows[y] = reinterpret_cast<png_bytep>(picture.pixels.data() + std::size_t(y) * picture.width);
        png_read_image(s.png, rows.data());
    } else {
        band.resize(std::size_t(width) * band_rows);
        for (int y = 0; y < height; y += band_rows) {
            const int n = std::min(band_rows, height - y);
            for (int i = 0; i < n; ++i)
                png_read_row(s.png, reinterpret_cast<png_bytep>(band.data() + std::size_t(i) * width),
                             nullptr);
            sink.rows(band.data(), n);
        }
    }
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

void decode_png(Input& input, RowSink& sink) {
    check_header(input);
    Session session{&input};
    bool in_rows = false;
    Picture picture;
    std::vector<png_bytep> rows;
    std::vector<Rgba> band;
    if (!read_png(session, sink, in_rows, picture, rows, band)) fail_corrupt("PNG", session.error);
    if (!in_rows) sink.whole(std::move(picture));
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
