// The pictures the icon code works on: RGBA images, single-channel masks, views into them, and the
// crop that makes a view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codec.h"

namespace icon_images {

// Red, green, blue, alpha, 8 bits each, alpha not premultiplied.
using Rgba = codec::Rgba;

// A rectangle of pixels laid out row after row, `Pixel` being Rgba (an image) or std::uint8_t (a
// mask). (0, 0) is the top-left pixel, x grows to the right, y downwards.
template <class Pixel>
class Raster {
public:
    Raster() = default;
    // Throws std::invalid_argument for a negative side or more than codec::max_pixels pixels.
    Raster(int width, int height, Pixel fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    Pixel* row(int y) { return pixels_.data() + std::size_t(y) * width_; }
    const Pixel* row(int y) const { return pixels_.data() + std::size_t(y) * width_; }
    Pixel& at(int x, int y) { return row(y)[x]; }
    const Pixel& at(int x, int y) const { return row(y)[x]; }

    friend bool operator==(const Raster&, const Raster&) = default;

protected:
    int width_ = 0;
    int height_ = 0;
    std::vector<Pixel, codec::UnsetAllocator<Pixel>> pixels_;
};

using Mask = Raster<std::uint8_t>;

class ImageView;

class Image : public Raster<Rgba> {
public:
    using Raster::Raster;
    // Takes over a decoded picture's pixels without copying them.
    explicit Image(codec::Picture&& picture);
    // A copy of the pixels a view shows.
    explicit Image(const ImageView& view);

    const Rgba* data() const { return pixels_.data(); }
};

// A read-only window onto an image's pixels, which must outlive it.
class ImageView {
public:
    ImageView() = default;
    ImageView(const Image& image)  // NOLINT: every image is a view of itself
        : pixels_(image.data()), width_(image.width()), height_(image.height()), stride_(image.width()) {}
    ImageView(const Rgba* pixels, int width, int height, std::ptrdiff_t stride)
        : pixels_(pixels), width_(width), height_(height), stride_(stride) {}

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::ptrdiff_t stride() const { return stride_; }  // in pixels
    const Rgba* row(int y) const { return pixels_ + y * stride_; }
    const Rgba& at(int x, int y) const { return row(y)[x]; }

private:
    const Rgba* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::ptrdiff_t stride_ = 0;
};

struct Size {
    int width, height;
};

// A box in real-valued pixel coordinates; right and bottom are exclusive.
struct Box {
    double left, top, right, bottom;
};

// The whole pixels a real-valued box covers, as a view into `image` (no pixels are copied):
// - each edge is rounded to the nearest whole pixel, halves upwards, then clamped to the image;
// - a box that has width but rounds to none keeps one column, the one holding the box's horizontal
//   centre, and likewise for rows, so that a sliver of a picture still shows;
// - a box of no width or height, or wholly outside the image, gives an empty view.
ImageView crop(ImageView image, const Box& box);

}  // namespace icon_images
