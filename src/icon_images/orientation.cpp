#include "icon_images/orientation.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace icon_images {
namespace {

using codec::Rgba;

// Orientations 5 to 8: display pixel (x, y) of the (height × width) result is stored pixel
// (x', y') with x' = y or width - 1 - y and y' = x or height - 1 - x.
codec::Pixels transposed(const codec::Picture& picture, bool flip_x, bool flip_y) {
    const int w = picture.width, h = picture.height;
    const Rgba* in = picture.pixels.data();
    codec::Pixels out(picture.pixels.size());
    // In tiles, so that the column-wise reads of a large picture stay in the cache.
    constexpr int tile = 64;
    for (int y0 = 0; y0 < w; y0 += tile)
        for (int x0 = 0; x0 < h; x0 += tile)
            for (int y = y0, y1 = std::min(y0 + tile, w); y < y1; ++y) {
                const Rgba* column = in + (flip_x ? w - 1 - y : y);
                Rgba* row = out.data() + std::size_t(y) * h;
                for (int x = x0, x1 = std::min(x0 + tile, h); x < x1; ++x)
                    row[x] = column[std::size_t(flip_y ? h - 1 - x : x) * w];
            }
    return out;
}

// Puts each row where apply_orientation() would move it; a picture stored upright is left for the
// decoder to decode whole, into its own place.
class UprightRows final : public codec::RowSink {
public:
    bool begin(int width, int height, int orientation, bool) override {
        if (orientation < 2 || orientation > 8) return false;
        width_ = width;
        height_ = height;
        orientation_ = orientation;
        const bool across = swaps_sides(orientation);
        picture.width = across ? height : width;
        picture.height = across ? width : height;
        picture.pixels.resize(std::size_t(width) * height);
        return true;
    }

    void rows(const Rgba* pixels, int count) override {
        Rgba* out = picture.pixels.data();
        const int w = width_, h = height_;
        const auto stored = [&](int i) { return pixels + std::size_t(i) * w; };
        switch (orientation_) {
            case 2:
                for (int i = 0; i < count; ++i)
                    std::reverse_copy(stored(i), stored(i) + w, out + std::size_t(y_ + i) * w);
                break;
            case 3:
                for (int i = 0; i < count; ++i)
                    std::reverse_copy(stored(i), stored(i) + w, out + std::size_t(h - 1 - y_ - i) * w);
                break;
            case 4:
                for (int i = 0; i < count; ++i)
                    std::copy_n(stored(i), w, out + std::size_t(h - 1 - y_ - i) * w);
                break;
            default: {
                // Stored (x, y) shows at column y or h − 1 − y of row x or w − 1 − x, as transposed()
                // reads it: the band's rows land side by side in each row they reach.
                const bool flip_x = orientation_ == 7 || orientation_ == 8;
                const bool flip_y = orientation_ == 6 || orientation_ == 7;
                for (int x = 0; x < w; ++x) {
                    Rgba* row = out + std::size_t(flip_x ? w - 1 - x : x) * h;
                    for (int i = 0; i < count; ++i) row[flip_y ? h - 1 - y_ - i : y_ + i] = stored(i)[x];
                }
            }
        }
        y_ += count;
    }

    void whole(codec::Picture decoded) override {
        apply_orientation(decoded);
        picture = std::move(decoded);
    }

    codec::Picture picture;

private:
    int width_ = 0, height_ = 0, orientation_ = 1, y_ = 0;
};

}  // namespace

codec::Picture decode_upright(codec::Source& source) {
    UprightRows upright;
    codec::decode_rows(source, upright);
    return std::move(upright.picture);
}

void apply_orientation(codec::Picture& picture) {
    const int orientation = std::exchange(picture.orientation, 1);
    auto& pixels = picture.pixels;
    const auto row = [&](int y) { return pixels.begin() + std::ptrdiff_t(y) * picture.width; };
    switch (orientation) {
        case 2:
            for (int y = 0; y < picture.height; ++y) std::reverse(row(y), row(y + 1));
            return;
        case 3:
            std::reverse(pixels.begin(), pixels.end());
            return;
        case 4:
            for (int y = 0, z = picture.height - 1; y < z; ++y, --z)
                std::swap_ranges(row(y), row(y + 1), row(z));
            return;
        case 5:
        case 6:
        case 7:
        case 8:
            pixels = transposed(picture, orientation == 7 || orientation == 8,
                                orientation == 6 || orientation == 7);
            std::swap(picture.width, picture.height);
            return;
        default:
            return;
    }
}

}  // namespace icon_images
