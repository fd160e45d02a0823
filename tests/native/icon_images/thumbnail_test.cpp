/*
 * Checks the 96 × 96 thumbnails drawn over a checkerboard from the parts up: the board's cells,
 * the size a large picture is reduced to, the whole factor a small one is enlarged by, then the
 * composed result. The composition tests take the bare board and the factor from the same
 * functions that the other tests hold to fixed numbers. Pixels are compared exactly, without a
 * tolerance; the pictures that get reduced are of one colour, since resampling would blend any
 * others.
 */
#include "icon_images/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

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
    // A cell is light when its column and row numbers add up to an even number: 319 / 8 is 39, so
    // this corner has 39 + 39 = 78, and the one above it 39 + 0, which is odd.
    EXPECT_EQ(board.at(319, 319), light);
    EXPECT_EQ(board.at(319, 0), dark);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(board.at(x, y), (x / 8 + y / 8) % 2 == 0 ? light : dark);
}

TEST(ThumbnailSize, FitsTheBoxWithoutEnlarging) {
    struct Case {
        int w, h, expected_w, expected_h;
    };
    // The side that is tighter in the box sets the scale and the other is rounded to nearest: 97 ×
    // 20 gives 20 · 96 / 97 = 19.8, so 20. A side that would round to 0 is kept at 1, as for 6000
    // × 1.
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

// A picture whose every pixel differs from its neighbours, so that a blurred or shifted copy shows.
Image distinct_pixels(int w, int h) {
    Image image(w, h);
    // The remainder is taken before the addition, so red runs 40, 90, 140, 190 and repeats every
    // four columns, and green stays within a byte. Blue separates columns of equal red: in row 0,
    // x = 0 and x = 4 give 0 and 4.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.at(x, y) = {std::uint8_t(40 + 50 * x % 200), std::uint8_t(30 + 70 * y % 200),
                              std::uint8_t(x ^ y), 255};
    return image;
}

TEST(CheckerThumbnail, FitsThePictureCentredOnTheBoard) {
    struct Case {
        int w, h, x, y, thumb_w, thumb_h;
    };
    Image board = _chk(96);
    // The offset is half the space left over, rounded down: 5 × 7 enlarged to 65 × 91 leaves 31
    // and 5, hence (15, 2).
    for (const Case& c : {Case{200, 100, 0, 24, 96, 48},  // reduced
                          {97, 20, 0, 38, 96, 20},        // wider than the board: reduced, not enlarged
                          {96, 96, 0, 0, 96, 96},         // fits exactly: as it is
                          {40, 30, 8, 18, 80, 60},        // twice, on the board on all four sides
                          {1, 1, 0, 0, 96, 96},           // one pixel fills the board
                          {5, 7, 15, 2, 65, 91},          // 13 times, the odd remainders split down
                          {2, 3, 16, 0, 64, 96}}) {
        SCOPED_TRACE(std::to_string(c.w) + " × " + std::to_string(c.h));
        Rgba red{255, 0, 0, 255};
        Image thumb = make_checker_thumbnail(Image(c.w, c.h, red));
        ASSERT_EQ(thumb.width(), 96);
        ASSERT_EQ(thumb.height(), 96);
        int right = c.x + c.thumb_w, bottom = c.y + c.thumb_h;
        EXPECT_TRUE(test::all_in(thumb, c.x, c.y, right, bottom, red));
        // Everything else is the bare checkerboard.
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                if (x < c.x || x >= right || y < c.y || y >= bottom) {
                    ASSERT_EQ(thumb.at(x, y), board.at(x, y)) << x << ", " << y;
                }
    }
}

TEST(CheckerThumbnail, EnlargesSmallPicturesByWholePixels) {
    // The smaller whole quotient of box and side decides: for 40 × 30, 96 / 40 is 2 and 96 / 30 is
    // 3, so 2.
    EXPECT_EQ(enlargement(1, 1, 96, 96), 96);
    EXPECT_EQ(enlargement(40, 30, 96, 96), 2);
    EXPECT_EQ(enlargement(49, 10, 96, 96), 1) << "no whole factor above 1 fits";
    EXPECT_EQ(enlargement(96, 96, 96, 96), 1);
    EXPECT_EQ(enlargement(97, 10, 96, 96), 1) << "larger than the box: reduced instead";

    // Each source pixel becomes a sharp square of its own colour: no blend with its neighbours.
    for (auto [w, h] : {std::pair{2, 3}, {5, 7}, {16, 16}}) {
        SCOPED_TRACE(std::to_string(w) + " × " + std::to_string(h));
        const Image picture = distinct_pixels(w, h);
        const int k = enlargement(w, h, 96, 96);
        // For 2 × 3 the factor is 32 and the copy starts at (16, 0), so thumbnail columns 16 to 47
        // must all show source column 0.
        const int x0 = (96 - k * w) / 2, y0 = (96 - k * h) / 2;
        const Image thumb = make_checker_thumbnail(picture);
        for (int y = 0; y < k * h; ++y)
            for (int x = 0; x < k * w; ++x)
                ASSERT_EQ(thumb.at(x0 + x, y0 + y), picture.at(x / k, y / k)) << x << ", " << y;
    }
    EXPECT_EQ(enlarge(distinct_pixels(3, 2), 1), distinct_pixels(3, 2));
}

TEST(CheckerThumbnail, ShowsTransparencyOnTheBoard) {
    EXPECT_EQ(make_checker_thumbnail(Image(120, 80)), _chk(96)) << "a fully transparent picture";
    EXPECT_TRUE(test::all_in(make_checker_thumbnail(Image(300, 300, {0, 90, 0, 255})), 0, 0, 96, 96,
                             {0, 90, 0, 255}));

    // Pasted with its own alpha as the mask: alpha 128 over the opaque board leaves 191. Enlarged
    // twice, to 80 × 60 at (8, 18).
    Image half = make_checker_thumbnail(Image(40, 30, {255, 0, 0, 128}));
    Image board = _chk(96);
    for (int y = 18; y < 78; ++y)
        for (int x = 8; x < 88; ++x) {
            // The added 127 rounds to nearest. Alpha goes through the same formula: (128 · 128 +
            // 127 · 255 + 127) / 255 is 191.
            auto blend = [](int s, int d) { return std::uint8_t((128 * s + 127 * d + 127) / 255); };
            Rgba under = board.at(x, y);
            ASSERT_EQ(half.at(x, y), (Rgba{blend(255, under.r), blend(0, under.g), blend(0, under.b), 191}));
        }
    EXPECT_EQ(half.at(7, 18), board.at(7, 18));
}

}  // namespace
}  // namespace icon_images
