#include "icon_images/display.h"

namespace icon_images {
namespace {

// (c × a + 127) / 255 in 16-bit arithmetic, so that g++ turns the loop into 16-bit vector lanes:
// for every v up to 65535 − 256, v / 255 is (v + 1 + (v >> 8)) >> 8.
inline std::uint8_t times_alpha(std::uint16_t c, std::uint16_t a) {
    std::uint16_t v = std::uint16_t(c * a + 127);
    return std::uint8_t(std::uint16_t(v + 1 + (v >> 8)) >> 8);
}

inline void pixel_to_bgra(Rgba p, std::uint8_t* out) {
    out[0] = times_alpha(p.b, p.a);
    out[1] = times_alpha(p.g, p.a);
    out[2] = times_alpha(p.r, p.a);
    out[3] = p.a;
}

void row_to_bgra(const Rgba* __restrict in, int width, std::uint8_t* __restrict out) {
    for (int x = 0; x < width; ++x) pixel_to_bgra(in[x], out + 4 * x);
}

}  // namespace

void to_premultiplied_bgra(ImageView image, std::uint8_t* out) {
    for (int y = 0; y < image.height(); ++y, out += 4 * std::size_t(image.width()))
        row_to_bgra(image.row(y), image.width(), out);
}

}  // namespace icon_images
