// Images as the Windows drawing calls take them.
#pragma once

#include <cstdint>

#include "icon_images/image.h"

namespace icon_images {

// The image as premultiplied B, G, R, A bytes, row after row from the top (4 × width × height bytes
// at `out`), as Windows' DIB sections and AlphaBlend take it.
void to_premultiplied_bgra(ImageView image, std::uint8_t* out);

}  // namespace icon_images
