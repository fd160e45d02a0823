/*
 * Checks the size of new images and masks, copies views into images of their own, and crops by
 * turning a real-valued box into one whole-pixel span per axis. A crop shares the source's pixels.
 */
#include "icon_images/image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace icon_images {

template <class Pixel>
Raster<Pixel>::Raster(int width, int height, Pixel fill) : width_(width), height_(height) {
    // The sides are widened to 64 bits before multiplying, as the product of two large ints would
    // overflow; the sign tests come first because a negative side would convert to a huge number.
    if (width < 0 || height < 0 || std::uint64_t(width) * std::uint64_t(height) > codec::max_pixels)
        throw std::invalid_argument("an image of " + std::to_string(width) + " × " + std::to_string(height) +
                                    " pixels cannot be made");
    pixels_.assign(std::size_t(width) * height, fill);
}

template class Raster<Rgba>;
template class Raster<std::uint8_t>;

Image::Image(codec::Picture&& picture) {
    width_ = picture.width;
    height_ = picture.height;
    pixels_ = std::move(picture.pixels);
}

Image::Image(const ImageView& view) : Raster(view.width(), view.height()) {
    for (int y = 0; y < height_; ++y) std::copy_n(view.row(y), width_, row(y));
}

namespace {

// The whole-pixel span [first, last) of the real span [from, to) within [0, size).
std::pair<int, int> whole_span(double from, double to, int size) {
    // Written as a negation so that a NaN edge also gives an empty span.
    if (!(to > from) || to <= 0 || from >= size) return {0, 0};
    auto clamp = [&](double edge) { return int(std::clamp(std::floor(edge + 0.5), 0.0, double(size))); };
    int first = clamp(from), last = clamp(to);
    // 2.1 to 2.4 rounds to 2 and 2; the centre, 2.25, then keeps column 2 as [2, 3).
    if (first == last) {
        first =
            std::clamp(int(std::floor((std::max(from, 0.0) + std::min(to, double(size))) / 2)), 0, size - 1);
        last = first + 1;
    }
    return {first, last};
}

}  // namespace

ImageView crop(ImageView image, const Box& box) {
    auto [left, right] = whole_span(box.left, box.right, image.width());
    auto [top, bottom] = whole_span(box.top, box.bottom, image.height());
    if (left == right || top == bottom) return {};
    // The source's stride is kept, so that each row step skips the pixels outside the box.
    return {image.row(top) + left, right - left, bottom - top, image.stride()};
}

}  // namespace icon_images
