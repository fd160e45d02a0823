#include "icon_images/image.h"

#include <gtest/gtest.h>

#include "test_images.h"

namespace icon_images {
namespace {

struct CropCase {
    Box box;
    int left, top, width, height;  // of the whole-pixel region; width 0 for none
};

class CropRule : public testing::TestWithParam<CropCase> {};

TEST_P(CropRule, TakesTheBoxToWholePixels) {
    const CropCase& c = GetParam();
    Image image = test::varied(10, 8);
    ImageView region = crop(image, c.box);
    ASSERT_EQ(region.width(), c.width);
    if (c.width == 0) return;
    ASSERT_EQ(region.height(), c.height);
    EXPECT_EQ(&region.at(0, 0), &image.at(c.left, c.top)) << "a view into the image, not a copy";
    EXPECT_EQ(&region.at(c.width - 1, c.height - 1), &image.at(c.left + c.width - 1, c.top + c.height - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, CropRule,
    testing::Values(CropCase{{0, 0, 10, 8}, 0, 0, 10, 8},         // the whole image
                    CropCase{{2.4, 1.5, 7.5, 6.49}, 2, 2, 6, 4},  // nearest edges, halves upwards
                    CropCase{{-3, -1, 4.2, 20}, 0, 0, 4, 8},      // clamped to the image
                    CropCase{{3.2, 2.6, 3.4, 5}, 3, 3, 1, 2},     // a sliver keeps its centre column
                    CropCase{{9.6, 7.7, 10, 8}, 9, 7, 1, 1},      // a sliver at the far corner
                    CropCase{{5, 1, 5, 4}, 0, 0, 0, 0},           // no width
                    CropCase{{12, 1, 15, 4}, 0, 0, 0, 0}));       // wholly outside

TEST(Raster, RefusesSizesThatCannotBeMade) {
    EXPECT_THROW(Image(-1, 5), std::invalid_argument);
    EXPECT_THROW(Image(1 << 15, 1 << 14), std::invalid_argument);  // 2^29 pixels
    EXPECT_NO_THROW(Mask(0, 7));
}

TEST(Image, CopiesWhatAViewShows) {
    Image image = test::varied(10, 8);
    Image copy(crop(image, {2, 3, 5, 7}));
    ASSERT_EQ(copy.width(), 3);
    ASSERT_EQ(copy.height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(copy.at(x, y), image.at(x + 2, y + 3));
}

}  // namespace
}  // namespace icon_images
