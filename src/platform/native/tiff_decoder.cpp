// TIFF through libtiff's RGBA interface, which reads every photometric interpretation and layout,
// and gives alpha associated (premultiplied); it is divided out here.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/native/decoders.h"

namespace codec::native {
namespace {

// The input with libtiff's first error.
struct Reading {
    Input& input;
    char error[200] = "";
};

tmsize_t read_bytes(thandle_t handle, void* out, tmsize_t count) {
    if (count < 0) return -1;
    return static_cast<tmsize_t>(static_cast<Reading*>(handle)->input.read(out, std::size_t(count)));
}

tmsize_t write_bytes(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seek(thandle_t handle, toff_t offset, int whence) {
    Input& input = static_cast<Reading*>(handle)->input;
    toff_t base = whence == SEEK_CUR ? input.position : whence == SEEK_END ? input.size() : 0;
    input.position = base + offset;
    return input.position;
}

int close(thandle_t) {
    return 0;
}
toff_t size(thandle_t handle) {
    return static_cast<Reading*>(handle)->input.size();
}

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* input = static_cast<Reading*>(user);
    if (!input->error[0]) {
        int n = std::snprintf(input->error, sizeof input->error, "%s: ", module ? module : "libtiff");
        std::vsnprintf(input->error + n, sizeof input->error - n, format, args);
    }
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct Tiff {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFF* file = nullptr;
    ~Tiff() {
        if (file) TIFFClose(file);
        TIFFOpenOptionsFree(options);
    }
};

std::uint8_t unpremultiply(std::uint32_t colour, std::uint32_t alpha) {
    return std::uint8_t(std::min<std::uint32_t>(255, (colour * 255 + alpha / 2) / alpha));
}

void open(Tiff& tiff, Reading& input) {
    input.input.position = 0;
    TIFFOpenOptionsSetErrorHandlerExtR(tiff.options, on_error, &input);
    TIFFOpenOptionsSetWarningHandlerExtR(tiff.options, on_warning, &input);
    tiff.file = TIFFClientOpenExt("picture", "rm", &input, read_bytes, write_bytes, seek, close, size,
                                  nullptr, nullptr, tiff.options);
    if (!tiff.file) fail_corrupt("TIFF", input.error);
}

// A layout libtiff's RGBA interface reads, in samples of at most 16 bytes a pixel (16-bit RGBA takes
// 8): libtiff makes room for a row, a strip or a tile of the raw samples before it reads them.
void check_layout(TIFF* tiff) {
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tiff, why)) fail_corrupt("TIFF", why);
    std::uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (bits * samples > 128)
        fail_corrupt("TIFF", std::to_string(samples) + " samples of " + std::to_string(bits) + " bits a pixel");
}

// Every strip or tile must lie in the file; and a picture large for its file is decoded once more,
// on a handle of its own, into a buffer of a row or a tile.
void check_data(TIFF* tiff, Reading& input, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t file_size = input.input.size();
    const bool tiled = TIFFIsTiled(tiff);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t at = TIFFGetStrileOffset(tiff, i), length = TIFFGetStrileByteCount(tiff, i);
        if (at > file_size || length > file_size - at)
            fail_corrupt("TIFF", "the data ends early");
    }
    if (!large_for_its_file(width, height, file_size)) return;

    Tiff again;
    open(again, input);
    std::uint16_t planes = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(again.file, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetFieldDefaulted(again.file, TIFFTAG_SAMPLESPERPIXEL, &samples);
    bool whole = true;
    if (tiled) {
        // A tile is decoded whole, into a buffer of its size: one as large for the file as the
        // picture is refused, as no flat picture needs it.
        std::uint32_t tile_width = 0, tile_height = 0;
        TIFFGetField(again.file, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(again.file, TIFFTAG_TILELENGTH, &tile_height);
        if (large_for_its_file(tile_width, tile_height, file_size))
            fail_corrupt("TIFF", "tiles of " + std::to_string(tile_width) + " × " + std::to_string(tile_height) +
                                     " pixels, too large for a file of " + std::to_string(file_size) +
                                     " bytes");
        std::vector<std::uint8_t> tile(TIFFTileSize64(again.file));
        for (std::uint32_t i = 0; i < count && whole; ++i)
            whole = TIFFReadEncodedTile(again.file, i, tile.data(), tmsize_t(tile.size())) >= 0;
    } else {
        std::vector<std::uint8_t> row(TIFFScanlineSize64(again.file));
        for (std::uint16_t plane = 0; plane < (planes == PLANARCONFIG_SEPARATE ? samples : 1); ++plane)
            for (std::uint32_t y = 0; y < height && whole; ++y)
                whole = TIFFReadScanline(again.file, row.data(), y, plane) >= 0;
    }
    if (!whole) fail_corrupt("TIFF", input.error[0] ? input.error : "the pixels cannot be read");
}

}  // namespace

Picture decode_tiff(Input& source) {
    Reading input{source};
    Tiff tiff;
    open(tiff, input);

    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.file, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.file, TIFFTAG_IMAGELENGTH, &height);
    check_size(width, height);
    check_layout(tiff.file);
    check_data(tiff.file, input, width, height);

    // The orientation is reported, to be applied above like a JPEG's. libtiff would mirror (never
    // transpose) rows and columns towards the orientation asked of it, so it is asked for the one
    // the file has: the raster then holds the rows as stored.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.file, TIFFTAG_ORIENTATION, &orientation);
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        orientation = ORIENTATION_TOPLEFT;

    // libtiff packs a pixel as R | G << 8 | B << 16 | A << 24. The raster doubles the memory for a
    // moment, which this backend, serving the native tests and benchmarks, can afford.
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    if (!TIFFReadRGBAImageOriented(tiff.file, width, height, raster.data(), orientation, 1))
        fail_corrupt("TIFF", input.error[0] ? input.error : "the pixels cannot be read");

    Picture picture = new_picture(width, height);
    picture.orientation = orientation;
    for (std::size_t i = 0; i < raster.size(); ++i) {
        std::uint32_t p = raster[i], a = p >> 24;
        if (a == 0) continue;
        picture.pixels[i] = a == 255 ? Rgba{std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16), 255}
                                     : Rgba{unpremultiply(p & 0xff, a), unpremultiply(p >> 8 & 0xff, a),
                                            unpremultiply(p >> 16 & 0xff, a), std::uint8_t(a)};
    }
    return picture;
}

}  // namespace codec::native
