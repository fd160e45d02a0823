// Lanczos resampling (a = 3) of RGBA images to any size.
//
// Separable: a horizontal pass, then a vertical one. When shrinking, the kernel is widened by the
// scale factor, so that a 6000-pixel picture reduced to 16 pixels averages everything it covers
// instead of aliasing. The work is done on premultiplied alpha, divided out at the end, so that the
// colour of transparent pixels never bleeds into visible ones.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "icon_images/image.h"

namespace icon_images {

// `source` resized to width × height (each at least 1; the aspect ratio is not kept). A size equal to
// the source's gives an exact copy. Throws std::invalid_argument for an empty source or a size below 1.
Image resize(ImageView source, int width, int height);

// The same as resize() for each size, but reading and premultiplying the source only once.
std::vector<Image> resize_each(ImageView source, std::span<const Size> sizes);

// resize_each() of a source that arrives row by row, top to bottom, as a decoder makes it: each row
// is resampled as it comes, on the calling thread, so that the source is never whole in memory;
// what is kept grows with the sizes, not with the source. The results are exactly resize_each()'s.
class RowResizer {
public:
    // Throws std::invalid_argument as resize_each() does. `opaque`: every row will have alpha 255, as
    // the decoder knows from the format, which spares premultiplying them (the results are the same).
    RowResizer(Size source, std::span<const Size> sizes, bool opaque = false);
    ~RowResizer();
    RowResizer(const RowResizer&) = delete;
    RowResizer& operator=(const RowResizer&) = delete;

    // The next row of the source, source.width pixels.
    void row(const Rgba* pixels);
    // Once every row has come: the results, in the order of the sizes.
    std::vector<Image> finish();

private:
    struct Work;
    Size source_;
    std::unique_ptr<Work> work_;
};

}  // namespace icon_images
