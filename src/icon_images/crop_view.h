// What one redraw of the crop editor shows: the model rendered once at the editor's size, and the
// preview and the small sizes reduced from that render, each over its checkerboard.
#pragma once

#include <array>

#include "icon_images/crop_model.h"
#include "icon_images/image.h"

namespace icon_images {

inline constexpr int PREVIEW_SIZE = 128;
inline constexpr std::array<int, 3> SMALL_PREVIEW_SIZES{48, 32, 16};

// What the crop editor shows after one redraw: the 320 render and its reductions, each laid over
// its checkerboard.
struct CropView {
    Image editor;                // EDITOR_SIZE × EDITOR_SIZE
    Image preview;               // PREVIEW_SIZE × PREVIEW_SIZE
    std::array<Image, 3> small;  // in the order of SMALL_PREVIEW_SIZES
};

// Renders the model once and derives everything else from that render; nothing is kept between
// calls, so every redraw shows the model as it is now.
CropView render_crop_view(const CropModel& model);

}  // namespace icon_images
