// The picture codec seam: compressed picture bytes to RGBA pixels, and RGBA pixels to PNG bytes.
//
// Like os.h this is a link-time seam. The Windows build links a backend over WIC; the native build
// links platform/native/, which uses Debian's libpng, libjpeg-turbo, giflib, libtiff and libwebp.
// Both backends keep exactly the contract below, so that what the tests establish natively holds on
// Windows too.
//
// BMP and ICO are not the codec's business: the icon code above reads them itself, identically on
// every platform, and hands the codec only the PNG data inside an icon.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace codec {

// ---- The data ------------------------------------------------------------------------------

// What a decoder reads: bytes in memory, or a picture file read piece by piece as the decoder asks
// for them, so that a file is never copied into memory whole and a huge one costs no more than a
// small one.
class Source {
public:
    virtual ~Source() = default;
    // The size of the data in bytes.
    virtual std::uint64_t size() const = 0;
    // Copies up to `count` bytes from `offset` into `into` and returns how many it copied: fewer
    // only where the data ends (a file may shrink while it is read), none at or past the end. When
    // the bytes cannot be read it throws (os::Error for a file), and decode() passes that on as it
    // is.
    virtual std::size_t read(std::uint64_t offset, void* into, std::size_t count) = 0;
};

// Bytes in memory, which must outlive it.
class BytesSource final : public Source {
public:
    explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t read(std::uint64_t offset, void* into, std::size_t count) override {
        if (offset >= bytes_.size()) return 0;
        count = std::min<std::size_t>(count, bytes_.size() - offset);
        std::memcpy(into, bytes_.data() + offset, count);
        return count;
    }

private:
    std::string_view bytes_;
};

// ---- Formats -------------------------------------------------------------------------------

// Enough leading bytes to tell every format apart, the icon code's BMP and ICO included.
inline constexpr std::size_t signature_size = 12;

// The codec's format of data that begins with `leading` (its first signature_size bytes, or all of
// it when it is shorter), by its signature alone: "PNG", "JPEG", "GIF", "TIFF" (classic or BigTIFF,
// in either byte order) or "WebP"; null for anything else. Both backends recognise exactly these.
inline const char* format_of(std::string_view leading) {
    const auto starts = [&](std::string_view magic) { return leading.substr(0, magic.size()) == magic; };
    if (starts("\x89PNG\r\n\x1a\n")) return "PNG";
    if (starts("\xff\xd8\xff")) return "JPEG";
    if (starts("GIF87a") || starts("GIF89a")) return "GIF";
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
        starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4)))
        return "TIFF";
    if (starts("RIFF") && leading.size() >= 12 && leading.substr(8, 4) == "WEBP") return "WebP";
    return nullptr;
}

// One pixel: red, green, blue, alpha, 8 bits each, alpha not premultiplied (0 transparent, 255 opaque).
// Rgba{} is transparent black; a pixel made without a value is left unset, so that Pixels below can
// hold a picture that is written once.
struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Makes the elements that a container would value-initialise without a value, and the others as
// asked.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A picture's pixels: resize() leaves new pixels unset (a decoder that writes every pixel spares a
// pass over the whole picture's memory), assign() sets them.
using Pixels = std::vector<Rgba, UnsetAllocator<Rgba>>;

// A decoded picture: width × height pixels as stored, rows from top to bottom, each row from left to
// right, no padding (pixel (x, y) is pixels[y * width + x]). width and height are at least 1.
struct Picture {
    int width = 0;
    int height = 0;
    Pixels pixels;
    // How the stored pixels are to be turned to show the picture upright: the value of the Exif or
    // TIFF Orientation tag (274), 1 to 8 (1 as stored, 5 to 8 swap width and height); 1 when the
    // file has none or an invalid one.
    int orientation = 1;
};

// The largest picture decode() accepts: 2^28 pixels (1 GiB as RGBA). A larger one is refused from its
// header, before any pixel memory is allocated.
inline constexpr std::uint64_t max_pixels = std::uint64_t{1} << 28;

// A picture that cannot be decoded. what() is the reason alone, in lower case, without a file name
// (the caller that opened a file puts the name in front), one of:
//   "the data is empty"
//   "not a picture in a format that can be read"
//   "the {format} data is truncated or corrupt ({the decoder's own detail})"
//   "the picture has no pixels ({w} × {h})"
//   "the picture is {w} × {h} pixels, more than can be decoded safely"
//   "{format} pictures cannot be read: no {format} decoder is installed"
// {format} is "PNG", "JPEG", "GIF", "TIFF" or "WebP" (the icon code words its "BMP" and "ICO"
// failures the same way, with the two helpers below).
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The size rule every decoder, of every backend, applies to the size in a header before allocating:
// DecodeError for no pixels or for more than max_pixels.
inline void check_size(std::uint64_t width, std::uint64_t height) {
    auto size = std::to_string(width) + " × " + std::to_string(height);
    if (width == 0 || height == 0) throw DecodeError("the picture has no pixels (" + size + ")");
    // Each side is checked first, so that the product cannot overflow.
    if (width > max_pixels || height > max_pixels || width * height > max_pixels)
        throw DecodeError("the picture is " + size + " pixels, more than can be decoded safely");
}

// Whether a picture of width × height would take far more memory than the file of `file_size` bytes
// it comes from, as only a flat picture can. Every backend then goes through its data once before
// the picture is made, so that a file of a few bytes that claims a gigabyte of pixels is refused at
// that cost. Photographs never are.
inline bool large_for_its_file(std::uint64_t width, std::uint64_t height, std::uint64_t file_size) {
    const std::uint64_t picture = width * height * sizeof(Rgba);
    return picture > (std::uint64_t{16} << 20) && picture > 64 * file_size;
}

[[noreturn]] inline void fail_corrupt(const std::string& format, const std::string& detail) {
    throw DecodeError("the " + format + " data is truncated or corrupt (" + detail + ")");
}

// Decodes a PNG, JPEG, GIF, TIFF or WebP picture, recognised by format_of() from its leading bytes
// (never by a file name), into RGBA:
// - every colour type and bit depth; greyscale, palette and CMYK (JPEG, TIFF) become RGB; a picture
//   without alpha comes out opaque; a PNG or GIF transparency colour becomes alpha 0; 16-bit samples
//   are reduced to 8 bits;
// - GIF, animated WebP and multi-page TIFF give their first frame or page; a GIF frame is laid at its
//   position on a transparent canvas of the logical screen's size (widened to hold the frame);
// - TIFF associated (premultiplied) alpha is divided out;
// - samples are taken as stored: no colour profile or gamma is applied, and the orientation of a JPEG
//   (its Exif data) or a TIFF is reported in Picture::orientation, not applied: the caller turns the
//   picture once, the same way whichever backend decoded it.
// The data is read only through `source`, in pieces, as far as the decoder needs it (the leading
// bytes first: what is no picture costs no more than them); no backend makes a copy of all of it,
// though a decoder may keep the compressed data it has not yet decoded (libwebp all of a lossless
// picture's). Throws DecodeError as listed above, and what source.read() throws, as it is.
Picture decode(Source& source);

// The same for bytes in memory; never reads outside them.
inline Picture decode(std::string_view bytes) {
    BytesSource source(bytes);
    return decode(source);
}

// What decode_rows() hands a picture to: its rows as they are decoded, or the picture whole.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Once, from the header, before any row: the size as stored (past check_size()) and the
    // orientation, as in Picture, and whether every pixel will have alpha 255, as the format tells
    // (false when it cannot). True to take the rows as they are decoded, through rows(); false to
    // have the picture decoded whole and handed to whole() instead.
    virtual bool begin(int width, int height, int orientation, bool opaque) = 0;
    // The next `count` rows, from the top on, width pixels each and one after the other, valid only
    // during the call. Every row comes once, in order, before decode_rows() returns.
    virtual void rows(const Rgba* pixels, int count) = 0;
    // The picture, decoded whole as decode() gives it: when begin() declined its rows, or when the
    // backend decodes that picture whole anyway (begin() is then not called).
    virtual void whole(Picture picture) = 0;
};

// decode() for a caller that needs no more than a pass over the rows: they go to the sink a band of
// a few rows at a time as the decoder makes them, so that the picture never has to be in memory
// whole (the decoder may still hold what it needs: a progressive JPEG's coefficients). Which
// pictures come in rows is the backend's choice (JPEG and PNG not interlaced, natively; every one
// but GIF on Windows); the others go to whole(). The same failures as decode(), thrown after some
// rows may have gone to the sink: what it made of them is then to be dropped.
void decode_rows(Source& source, RowSink& sink);

// Encodes pixels as an 8-bit RGBA PNG (colour type 6, not interlaced, no ancillary chunks).
// `pixels` holds width × height pixels laid out as in Picture; width and height are at least 1.
// Throws std::runtime_error when the encoder fails.
std::string encode_png(const Rgba* pixels, int width, int height);

}  // namespace codec
