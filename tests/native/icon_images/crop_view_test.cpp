/*
 * Checks that everything the crop window shows comes from one render of the model.
 * render_crop_view lays that render over a checkerboard for the editor, and lays reduced copies of
 * it over boards of their own size for the previews. The tests rebuild each image from _crop,
 * resize, _chk and alpha_composite, and compare exactly.
 */
#include "icon_images/crop_view.h"

#include <gtest/gtest.h>

#include "icon_images/compose.h"
#include "icon_images/resample.h"
#include "icon_images/thumbnail.h"
#include "test_images.h"

namespace icon_images {
namespace {

// Whether rows [first, end) of two images of one width are equal.
bool rows_equal(const Image& a, int a_first, const Image& b, int b_first, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::equal(a.row(a_first + i), a.row(a_first + i) + a.width(), b.row(b_first + i))) return false;
    return true;
}

TEST(CropView, ShowsAFittedPictureBetweenCheckeredBands) {
    Image picture = test::varied(640, 480);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.at(x, y).a = 255;
    CropModel model{picture};
    model._center();

    CropView view = render_crop_view(model);
    ASSERT_EQ(view.editor.width(), EDITOR_SIZE);
    ASSERT_EQ(view.editor.height(), EDITOR_SIZE);
    Image board = _chk(EDITOR_SIZE);
    EXPECT_TRUE(rows_equal(view.editor, 0, board, 0, 40));
    // 640 × 480 fits at half size, 320 × 240, which leaves (320 − 240) / 2 = 40 rows of board
    // above and below. The picture is opaque, so no board shows through it.
    EXPECT_TRUE(rows_equal(view.editor, 40, resize(picture, 320, 240), 0, 240));
    EXPECT_TRUE(rows_equal(view.editor, 280, board, 280, 40));
}

TEST(CropView, ReducesTheEditorRenderOverEachCheckerboard) {
    // Half-transparent, zoomed and cut to a circle, so that the fill, the cut and compositing all
    // show in the reductions.
    Image picture = test::varied(500, 333);
    CropModel model{picture};
    model._center();
    model._zc(80);
    model._bg = "circle";
    Image render = model._crop(EDITOR_SIZE);

    CropView view = render_crop_view(model);
    EXPECT_EQ(view.editor, alpha_composite(_chk(EDITOR_SIZE), render));
    EXPECT_EQ(view.preview, alpha_composite(_chk(PREVIEW_SIZE), resize(render, PREVIEW_SIZE, PREVIEW_SIZE)));
    for (std::size_t i = 0; i < SMALL_PREVIEW_SIZES.size(); ++i) {
        int s = SMALL_PREVIEW_SIZES[i];
        // The render is reduced before it is laid on the board, so the squares keep their size and
        // are not blurred.
        EXPECT_EQ(view.small[i], alpha_composite(_chk(s), resize(render, s, s))) << s;
    }
}

}  // namespace
}  // namespace icon_images
