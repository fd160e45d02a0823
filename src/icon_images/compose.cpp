#include "icon_images/compose.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace icon_images {
namespace {

std::uint8_t blend(int m, int source, int destination) {
    return std::uint8_t((m * source + (255 - m) * destination + 127) / 255);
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
        const std::uint8_t* m = mask.row(row) + left;
        for (int i = 0; i < count; ++i)
            out[i] = {blend(m[i], in[i].r, out[i].r), blend(m[i], in[i].g, out[i].g),
                      blend(m[i], in[i].b, out[i].b), blend(m[i], in[i].a, out[i].a)};
    });
}

void paste(Image& destination, ImageView source, int x, int y) {
    for_each_overlap(destination, source, x, y, [](Rgba* out, const Rgba* in, int, int, int count) {
        for (int i = 0; i < count; ++i) {
            int m = in[i].a;
            out[i] = {blend(m, in[i].r, out[i].r), blend(m, in[i].g, out[i].g), blend(m, in[i].b, out[i].b),
                      blend(m, in[i].a, out[i].a)};
        }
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
            // comes down to (c2 × a2 + c1 × (255 − a2) + 127) / 255: no division by a varying
            // alpha, so the loop vectorises.
            for (int x = 0; x < result.width(); ++x) {
                int a2 = above[x].a;
                out[x] = {blend(a2, above[x].r, below[x].r), blend(a2, above[x].g, below[x].g),
                          blend(a2, above[x].b, below[x].b), 255};
            }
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
