// The grey checkerboard that shows transparency, thumbnails, and the checkered 96-pixel preview of
// the tool windows.
#pragma once

#include "icon_images/image.h"

namespace icon_images {

inline constexpr Rgba CHECKER_LIGHT{200, 200, 200, 255};
inline constexpr Rgba CHECKER_DARK{160, 160, 160, 255};
inline constexpr int THUMBNAIL_SIZE = 96;

// A size × size checkerboard of b × b cells: pixel (i, j) is light when (i div b + j div b) is even,
// so the top-left cell is light.
Image _chk(int size, int b = 8);

// The size an image of width × height takes when fitted into box_width × box_height: unchanged when
// it fits already (never enlarged); otherwise the side that limits gets the box's side and the other
// its share, rounded to the nearest and at least 1.
Size thumbnail_size(int width, int height, int box_width, int box_height);

// `image` resized (Lanczos) to thumbnail_size(); a copy when it fits already.
Image thumbnail(ImageView image, int box_width, int box_height);

// The whole-number factor by which a picture that fits the box is enlarged in it: the largest that
// keeps it within the box; 1 when it does not fit (it is reduced instead) or no larger factor fits.
int enlargement(int width, int height, int box_width, int box_height);

// Every pixel repeated factor × factor times (nearest neighbour): edges stay sharp.
Image enlarge(ImageView image, int factor);

// The picture fitted to 96 × 96 and pasted, with its own alpha as the mask, centred on the 96 × 96
// checkerboard at ((96 − w) div 2, (96 − h) div 2): a larger picture is thumbnailed; a smaller one is
// enlarged by enlargement(), so that a 1 × 1 picture shows as a 96 × 96 square, not as one pixel.
Image make_checker_thumbnail(ImageView picture);

}  // namespace icon_images
