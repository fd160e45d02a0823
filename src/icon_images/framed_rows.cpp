#include "icon_images/framed_rows.h"

#include <stdexcept>
#include <utility>

#include "icon_images/orientation.h"

namespace icon_images {

FramedFromRows::FramedFromRows(std::string background, int size)
    : background_(std::move(background)), size_(size) {}

bool FramedFromRows::begin(int width, int height, int orientation, bool opaque) {
    // A picture to be turned is framed upright, so its rows come in the wrong order.
    if (orientation != 1) return false;
    width_ = width;
    framing_ = opened_framing({width, height});
    const Size resized{framing_.width, framing_.height};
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
    return finish_framing(std::move(resizer_->finish().front()), framing_, background_, size_);
}

Image framed_from_rows(codec::Source& source, const std::string& background, int size) {
    FramedFromRows framed(background, size);
    codec::decode_rows(source, framed);
    return framed.result();
}

}  // namespace icon_images
