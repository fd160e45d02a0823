/*
 * Turns the model's current state into one redraw. The model is rendered once, that render is
 * reduced to the remaining sizes in a single call, and each result is composited over a _chk image
 * of its own side.
 */
#include "icon_images/crop_view.h"

#include "icon_images/compose.h"
#include "icon_images/resample.h"
#include "icon_images/thumbnail.h"

namespace icon_images {

CropView render_crop_view(const CropModel& model) {
    Image render = model._crop(EDITOR_SIZE);
    // The four reductions read and premultiply the render once between them.
    std::array<Size, 1 + SMALL_PREVIEW_SIZES.size()> sizes{{{PREVIEW_SIZE, PREVIEW_SIZE}}};
    for (std::size_t i = 0; i < SMALL_PREVIEW_SIZES.size(); ++i)
        sizes[i + 1] = {SMALL_PREVIEW_SIZES[i], SMALL_PREVIEW_SIZES[i]};
    std::vector<Image> reduced = resize_each(render, sizes);

    CropView view;
    // alpha_composite throws when its two images differ in size, so each _chk side must match its
    // layer.
    view.editor = alpha_composite(_chk(EDITOR_SIZE), render);
    view.preview = alpha_composite(_chk(PREVIEW_SIZE), reduced[0]);
    for (std::size_t i = 0; i < SMALL_PREVIEW_SIZES.size(); ++i)
        view.small[i] = alpha_composite(_chk(SMALL_PREVIEW_SIZES[i]), reduced[i + 1]);
    return view;
}

}  // namespace icon_images
