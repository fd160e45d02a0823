#include "icon_images/framed_rows.h"

#include <stdexcept>
#include <utility>

#include "icon_images/orientation.h"

namespace icon_images {

FramedFromRows::FramedFromRows(std::string background, int size)
    : background_(std::move(background)), size_(size) {}

bool FramedFromRows::begin(int width, int height, int orientation, bool opaque) {
    // A picture to be turned is framed upright, but resized as stored, to the size that turns into
    // the framed one: the Lanczos weights are the same read from either end of an axis, so turning
    // the small result equals resizing the turned picture (to within the rounding of each pass).
    width_ = width;
    orientation_ = orientation;
    const bool across = swaps_sides(orientation);
    framing_ = opened_framing(across ? Size{height, width} : Size{width, height});
    const Size resized =
        across ? Size{framing_.height, framing_.width} : Size{framing_.width, framing_.height};
    resizer_ = std::make_unique<RowResizer>(Size{width, height}, std::span(&resized, 1), opaque);
    return true;
}

void FramedFromRows::rows(const Rgba* pixels, int count) {
    for (int i = 0; i < count; ++i) resizer_->row(pixels + std::size_t(i) * width_);
}

void FramedFromRows::whole(codec::Picture picture) {
    apply_orientation(picture);
    framed_ = framed_as_opened(Image(std::move(picture)), background_, size_);
}

Image FramedFromRows::result() {
    if (framed_) return std::move(*framed_);
    if (!resizer_) throw std::logic_error("no picture was decoded");
    Image resized = std::move(resizer_->finish().front());
    if (orientation_ != 1) {
        codec::Picture stored{
            resized.width(), resized.height(),
            codec::Pixels(resized.data(), resized.data() + std::size_t(resized.width()) * resized.height()),
            orientation_};
        apply_orientation(stored);
        resized = Image(std::move(stored));
    }
    return finish_framing(resized, framing_, background_, size_);
}

Image framed_from_rows(codec::Source& source, const std::string& background, int size) {
    FramedFromRows framed(background, size);
    codec::decode_rows(source, framed);
    return framed.result();
}

}  // namespace icon_images
