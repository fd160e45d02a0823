#include "icon_images/thumbnail.h"

#include <gtest/gtest.h>

#include "test_images.h"

namespace icon_images {
namespace {

constexpr Rgba light = CHECKER_LIGHT, dark = CHECKER_DARK;

TEST(Checkerboard, SixteenHasFourCellsLightFirst) {
    Image board = _chk(16);
    ASSERT_EQ(board.width(), 16);
    ASSERT_EQ(board.height(), 16);
    EXPECT_TRUE(test::all_in(board, 0, 0, 8, 8, light));
    EXPECT_TRUE(test::all_in(board, 8, 8, 16, 16, light));
    EXPECT_TRUE(test::all_in(board, 8, 0, 16, 8, dark));
    EXPECT_TRUE(test::all_in(board, 0, 8, 8, 16, dark));
}

TEST(Checkerboard, ThreeHundredTwentyHasFortyCellsEachWay) {
    Image board = _chk(320);
    EXPECT_EQ(board.at(319, 319), light);
    EXPECT_EQ(board.at(319, 0), dark);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(board.at(x, y), (x / 8 + y / 8) % 2 == 0 ? light : dark);
}

TEST(ThumbnailSize, FitsTheBoxWithoutEnlarging) {
    struct Case {
        int w, h, expected_w, expected_h;
    };
    for (const Case& c : {Case{200, 100, 96, 48},
                          {40, 30, 40, 30},
                          {96, 96, 96, 96},
                          {100, 300, 32, 96},
                          {97, 20, 96, 20},
                          {6000, 1, 96, 1},
                          {1, 5000, 1, 96},
                          {1000, 999, 96, 96}}) {
        auto [w, h] = thumbnail_size(c.w, c.h, 96, 96);
        EXPECT_EQ(w, c.expected_w) << c.w << " × " << c.h;
        EXPECT_EQ(h, c.expected_h) << c.w << " × " << c.h;
    }
}

TEST(CheckerThumbnail, CentresTheShrunkPictureOnTheBoard) {
    struct Case {
        int w, h, x, y, thumb_w, thumb_h;
    };
    Image board = _chk(96);
    for (const Case& c : {Case{200, 100, 0, 24, 96, 48}, {40, 30, 28, 33, 40, 30}}) {
        Rgba red{255, 0, 0, 255};
        Image thumb = make_checker_thumbnail(Image(c.w, c.h, red));
        ASSERT_EQ(thumb.width(), 96);
        ASSERT_EQ(thumb.height(), 96);
        int right = c.x + c.thumb_w, bottom = c.y + c.thumb_h;
        EXPECT_TRUE(test::all_in(thumb, c.x, c.y, right, bottom, red)) << c.w << " × " << c.h;
        // Everything else is the bare checkerboard (on all four sides for 40 × 30).
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                if (x < c.x || x >= right || y < c.y || y >= bottom) {
                    ASSERT_EQ(thumb.at(x, y), board.at(x, y));
                }
    }
}

TEST(CheckerThumbnail, ShowsTransparencyOnTheBoard) {
    EXPECT_EQ(make_checker_thumbnail(Image(120, 80)), _chk(96)) << "a fully transparent picture";
    EXPECT_TRUE(test::all_in(make_checker_thumbnail(Image(300, 300, {0, 90, 0, 255})), 0, 0, 96, 96,
                             {0, 90, 0, 255}));

    // Pasted with its own alpha as the mask: alpha 128 over the opaque board leaves 191.
    Image half = make_checker_thumbnail(Image(40, 30, {255, 0, 0, 128}));
    Image board = _chk(96);
    for (int y = 33; y < 63; ++y)
        for (int x = 28; x < 68; ++x) {
            auto blend = [](int s, int d) { return std::uint8_t((128 * s + 127 * d + 127) / 255); };
            Rgba under = board.at(x, y);
            ASSERT_EQ(half.at(x, y), (Rgba{blend(255, under.r), blend(0, under.g), blend(0, under.b), 191}));
        }
    EXPECT_EQ(half.at(27, 33), board.at(27, 33));
}

}  // namespace
}  // namespace icon_images
