#include "icon_images/compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icon_images {
namespace {

std::uint8_t blend(int m, int source, int destination) {
    return std::uint8_t((m * source + (255 - m) * destination + 127) / 255);
}

#if defined(__SSE2__)
// blend() on the 16-bit lanes of two pixels: v / 255 is (v + 1 + (v >> 8)) >> 8 for every v that
// m × s + (255 − m) × d + 127 can be.
inline __m128i blend_lanes(__m128i m, __m128i source, __m128i under) {
    __m128i v = _mm_add_epi16(_mm_mullo_epi16(m, source),
                              _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), m), under));
    v = _mm_add_epi16(v, _mm_set1_epi16(127));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)), 8);
}

inline __m128i load4(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
#endif

// out[i] = blend(m, source[i], under[i]) channel by channel, m being mask[i], or the source pixel's
// own alpha when there is no mask; with `opaque`, every alpha becomes 255. out may be under. The
// loops that the editor runs on every redraw, hence four pixels a step where SSE2 is there.
void blend_row(const Rgba* source, const Rgba* under, const std::uint8_t* mask, int count, bool opaque,
               Rgba* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    for (; i + 4 <= count; i += 4) {
        __m128i s = load4(source + i), d = load4(under + i);
        __m128i s_low = _mm_unpacklo_epi8(s, zero), s_high = _mm_unpackhi_epi8(s, zero);
        __m128i m_low, m_high;
        if (mask) {
            std::int32_t four;
            std::memcpy(&four, mask + i, 4);
            __m128i m = _mm_cvtsi32_si128(four);
            m = _mm_unpacklo_epi8(m, m);
            m = _mm_unpacklo_epi16(m, m);  // each mask byte four times
            m_low = _mm_unpacklo_epi8(m, zero), m_high = _mm_unpackhi_epi8(m, zero);
        } else {
            m_low = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_low, 0xff), 0xff);
            m_high = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_high, 0xff), 0xff);
        }
        __m128i low = blend_lanes(m_low, s_low, _mm_unpacklo_epi8(d, zero));
        __m128i high = blend_lanes(m_high, s_high, _mm_unpackhi_epi8(d, zero));
        __m128i result = _mm_packus_epi16(low, high);
        if (opaque) result = _mm_or_si128(result, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
    }
#endif
    for (; i < count; ++i) {
        int m = mask ? mask[i] : source[i].a;
        Rgba s = source[i], d = under[i];
        out[i] = {blend(m, s.r, d.r), blend(m, s.g, d.g), blend(m, s.b, d.b),
                  opaque ? std::uint8_t(255) : blend(m, s.a, d.a)};
    }
}

// Calls paint(destination row, source row, mask x of the first pixel, count) for each row of the
// part of `source` at (x, y) that falls on `destination`.
template <class Paint>
void for_each_overlap(Image& destination, ImageView source, int x, int y, const Paint& paint) {
    int left = std::max(0, -x), top = std::max(0, -y);
    int right = std::min(source.width(), destination.width() - x);
    int bottom = std::min(source.height(), destination.height() - y);
    if (left >= right) return;
    for (int row = top; row < bottom; ++row)
        paint(destination.row(y + row) + x + left, source.row(row) + left, row, left, right - left);
}

}  // namespace

void paste(Image& destination, ImageView source, int x, int y, const Mask& mask) {
    if (mask.width() != source.width() || mask.height() != source.height())
        throw std::invalid_argument("the mask does not have the size of the pasted image");
    for_each_overlap(destination, source, x, y, [&](Rgba* out, const Rgba* in, int row, int left, int count) {
        blend_row(in, out, mask.row(row) + left, count, false, out);
    });
}

void paste(Image& destination, ImageView source, int x, int y) {
    for_each_overlap(destination, source, x, y, [](Rgba* out, const Rgba* in, int, int, int count) {
        blend_row(in, out, nullptr, count, false, out);
    });
}

Image alpha_composite(const Image& under, const Image& over) {
    if (under.width() != over.width() || under.height() != over.height())
        throw std::invalid_argument("alpha-compositing needs two images of one size");
    Image result(under.width(), under.height());
    for (int y = 0; y < result.height(); ++y) {
        const Rgba* below = under.row(y);
        const Rgba* above = over.row(y);
        Rgba* out = result.row(y);
        if (std::all_of(below, below + result.width(), [](Rgba p) { return p.a == 255; })) {
            // Over an opaque row, as over every checkerboard, a is 255 × 255 and the rule below
            // comes down to blend(a2, c2, c1) with alpha 255: no division by a varying alpha.
            blend_row(above, below, nullptr, result.width(), true, out);
            continue;
        }
        for (int x = 0; x < result.width(); ++x) {
            // Everything scaled by 255²: a1 × (1 − a2) becomes a1 × (255 − a2), a2 becomes a2 × 255.
            int top = above[x].a * 255, bottom = below[x].a * (255 - above[x].a), alpha = top + bottom;
            if (alpha == 0) continue;
            auto colour = [&](int c2, int c1) {
                return std::uint8_t((2 * (c2 * top + c1 * bottom) + alpha) / (2 * alpha));
            };
            out[x] = {colour(above[x].r, below[x].r), colour(above[x].g, below[x].g),
                      colour(above[x].b, below[x].b), std::uint8_t((alpha + 127) / 255)};
        }
    }
    return result;
}

template <class Pixel>
void fill_rectangle(Raster<Pixel>& raster, int x0, int y0, int x1, int y1,
                    std::type_identity_t<Pixel> value) {
    int left = std::max(0, std::min(x0, x1)), right = std::min(raster.width() - 1, std::max(x0, x1));
    int top = std::max(0, std::min(y0, y1)), bottom = std::min(raster.height() - 1, std::max(y0, y1));
    for (int y = top; y <= bottom; ++y) std::fill(raster.row(y) + left, raster.row(y) + right + 1, value);
}

template <class Pixel>
void fill_ellipse(Raster<Pixel>& raster, int x0, int y0, int x1, int y1, std::type_identity_t<Pixel> value) {
    // The box's pixels span [min, max + 1) in each direction.
    double left = std::min(x0, x1), right = std::max(x0, x1) + 1.0;
    double top = std::min(y0, y1), bottom = std::max(y0, y1) + 1.0;
    double cx = (left + right) / 2, cy = (top + bottom) / 2, rx = (right - left) / 2, ry = (bottom - top) / 2;
    int first = std::max(0, int(top)), last = std::min(raster.height(), int(bottom));
    for (int y = first; y < last; ++y) {
        double dy = (y + 0.5 - cy) / ry;
        if (dy * dy > 1) continue;
        double half = rx * std::sqrt(1 - dy * dy);
        // Pixel x is inside when |x + 0.5 − cx| ≤ half.
        int from = std::max(0, int(std::ceil(cx - half - 0.5)));
        int to = std::min(raster.width() - 1, int(std::floor(cx + half - 0.5)));
        if (from <= to) std::fill(raster.row(y) + from, raster.row(y) + to + 1, value);
    }
}

template void fill_rectangle(Raster<Rgba>&, int, int, int, int, Rgba);
template void fill_rectangle(Raster<std::uint8_t>&, int, int, int, int, std::uint8_t);
template void fill_ellipse(Raster<Rgba>&, int, int, int, int, Rgba);
template void fill_ellipse(Raster<std::uint8_t>&, int, int, int, int, std::uint8_t);

}  // namespace icon_images
