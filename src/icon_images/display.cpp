#include "icon_images/display.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icon_images {
namespace {

// (c × a + 127) / 255 in 16 bits: for every v up to 65535 − 256, v / 255 is (v + 1 + (v >> 8)) >> 8.
inline std::uint8_t times_alpha(unsigned c, unsigned a) {
    unsigned v = c * a + 127;
    return std::uint8_t((v + 1 + (v >> 8)) >> 8);
}

void row_to_bgra(const Rgba* in, int width, std::uint8_t* out) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels a step, two to a register of 16-bit lanes. The alpha lane is multiplied by 255,
    // which the division gives back unchanged.
    const __m128i zero = _mm_setzero_si128();
    const __m128i colours = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i alpha_by = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
    auto two = [&](__m128i p) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xff), 0xff);
        __m128i v = _mm_mullo_epi16(p, _mm_or_si128(_mm_and_si128(a, colours), alpha_by));
        v = _mm_add_epi16(v, _mm_set1_epi16(127));
        v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)), 8);
        // R, G, B, A to B, G, R, A
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    };
    for (; x + 4 <= width; x += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i bgra = _mm_packus_epi16(two(_mm_unpacklo_epi8(p, zero)), two(_mm_unpackhi_epi8(p, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), bgra);
    }
#endif
    for (; x < width; ++x) {
        Rgba p = in[x];
        std::uint8_t* o = out + 4 * x;
        o[0] = times_alpha(p.b, p.a), o[1] = times_alpha(p.g, p.a), o[2] = times_alpha(p.r, p.a), o[3] = p.a;
    }
}

}  // namespace

void to_premultiplied_bgra(ImageView image, std::uint8_t* out) {
    for (int y = 0; y < image.height(); ++y, out += 4 * std::size_t(image.width()))
        row_to_bgra(image.row(y), image.width(), out);
}

}  // namespace icon_images
