// Laying images on each other, and drawing filled shapes.
#pragma once

#include <type_traits>

#include "icon_images/image.h"

namespace icon_images {

// Pastes `source` with its top-left corner at (x, y) of `destination`; what falls outside is
// clipped. Where the mask value is m, every channel of the destination pixel, alpha included, becomes
// (m × source + (255 − m) × destination) / 255, rounded to the nearest. This is not compositing: on an
// opaque destination a source alpha of 128 leaves alpha 191. `mask` has the size of `source` and is
// read at the same positions.
void paste(Image& destination, ImageView source, int x, int y, const Mask& mask);
// The same with each source pixel's own alpha as m.
void paste(Image& destination, ImageView source, int x, int y);

// `over` laid on `under` (same size) by the source-over rule, alphas as fractions of 255:
// a = a2 + a1 × (1 − a2), colour = (c2 × a2 + c1 × a1 × (1 − a2)) / a, or (0, 0, 0, 0) where a is 0.
// Throws std::invalid_argument when the sizes differ.
Image alpha_composite(const Image& under, const Image& over);

// Fills the rectangle with corners (x0, y0) and (x1, y1), both inclusive, clipped to the raster.
template <class Pixel>
void fill_rectangle(Raster<Pixel>& raster, int x0, int y0, int x1, int y1, std::type_identity_t<Pixel> value);

// Fills the ellipse inscribed in the box with inclusive corners (x0, y0) and (x1, y1): a pixel is
// inside when its centre lies within the ellipse or on it.
template <class Pixel>
void fill_ellipse(Raster<Pixel>& raster, int x0, int y0, int x1, int y1, std::type_identity_t<Pixel> value);

}  // namespace icon_images
