#include "icon_images/display.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_images.h"

namespace icon_images {
namespace {

TEST(PremultipliedBgra, ScalesTheColoursByAlphaInBlueGreenRedOrder) {
    // A view two pixels wide into a wider image, so that the rows are read by the view's stride.
    Image image(3, 2, {99, 99, 99, 99});
    image.at(0, 0) = {10, 20, 30, 0};
    image.at(1, 0) = {255, 100, 1, 128};
    image.at(0, 1) = {12, 34, 56, 255};
    image.at(1, 1) = {200, 0, 255, 1};
    std::vector<std::uint8_t> out(4 * 2 * 2);
    to_premultiplied_bgra(ImageView(image.row(0), 2, 2, 3), out.data());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{
                       0, 0, 0, 0,       // transparent: no colour left
                       1, 50, 128, 128,  // (c × 128 + 127) / 255: 1.0, 50.7 and 128.5 cut
                       56, 34, 12, 255,  // opaque: unchanged
                       1, 0, 1, 1,       // (255 + 127) / 255 and (200 + 127) / 255
                   }));
}

TEST(PremultipliedBgra, RoundsEveryColourAndAlphaAsTheFormula) {
    Image image(256, 256);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            image.at(c, a) = {std::uint8_t(c), std::uint8_t(255 - c), 0, std::uint8_t(a)};
    std::vector<std::uint8_t> out(4 * 256 * 256);
    to_premultiplied_bgra(image, out.data());
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const std::uint8_t* p = &out[4 * (a * 256 + c)];
            ASSERT_EQ(p[2], (c * a + 127) / 255) << c << " at alpha " << a;
            ASSERT_EQ(p[1], ((255 - c) * a + 127) / 255) << 255 - c << " at alpha " << a;
        }
}

}  // namespace
}  // namespace icon_images
