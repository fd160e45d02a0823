/*
 * Pins the arithmetic of the drawing primitives to the exact pixel value. paste mixes all four
 * channels, alpha included, by a mask or by the source's own alpha, while alpha_composite lays one
 * image over another and works out a combined alpha. The fill functions take boxes whose corners
 * are both included. Expected values come from formulas written out in the tests, so a change in
 * rounding shows up as a failure.
 */
#include "icon_images/compose.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_images.h"

namespace icon_images {
namespace {

TEST(Paste, BlendsEveryChannelByTheMaskNotByCompositing) {
    // On an opaque destination, alpha 128 leaves (128 × 128 + 127 × 255) / 255 = 191.
    Image destination(4, 4, {0, 0, 255, 255});
    paste(destination, Image(2, 2, {255, 0, 0, 128}), 1, 1);
    // Red is 128 × 255 / 255 = 128 and blue is 127 × 255 / 255 = 127. The pixel loses opacity
    // although both layers together would hide what is behind them; alpha_composite is the one
    // that keeps 255.
    EXPECT_EQ(destination.at(1, 1), (Rgba{128, 0, 127, 191}));
    EXPECT_EQ(destination.at(0, 0), (Rgba{0, 0, 255, 255}));

    // With a mask given, the source's own alpha has no part in the weighting and is merely a
    // fourth channel to blend. The first pixel has alpha 0 and still replaces the destination.
    Image source(3, 1);
    source.at(0, 0) = {10, 20, 30, 0};
    source.at(1, 0) = {10, 20, 30, 255};
    source.at(2, 0) = {10, 20, 30, 40};
    Mask mask(3, 1);
    mask.at(0, 0) = 255;  // the source replaces the destination, alpha and all
    mask.at(1, 0) = 0;    // the destination stays
    // Red is (64 × 10 + 191 × 200) / 255 = 152.3, so 152, and alpha is (64 × 40 + 191 × 255) / 255
    // = 201.04, so 201.
    mask.at(2, 0) = 64;
    Image masked(3, 1, {200, 100, 50, 255});
    paste(masked, source, 0, 0, mask);
    EXPECT_EQ(masked.at(0, 0), (Rgba{10, 20, 30, 0}));
    EXPECT_EQ(masked.at(1, 0), (Rgba{200, 100, 50, 255}));
    // (64 × s + 191 × d) / 255, rounded
    EXPECT_EQ(masked.at(2, 0), (Rgba{152, 80, 45, 201}));
}

TEST(Paste, BlendsByEveryMaskValueAlike) {
    // 259 pixels, m = 0 … 255 and three more, by a mask and by the source's own alpha.
    Image source(259, 1), destination(259, 1);
    Mask mask(259, 1);
    for (int i = 0; i < 259; ++i) {
        std::uint8_t m = std::uint8_t(i % 256);
        // The alpha equals the mask value at the same place, so both calls to paste must give the
        // same row. Products such as i * 7 wrap at 256, which scatters the colours.
        source.at(i, 0) = {std::uint8_t(255 - m), std::uint8_t(i * 7), 3, m};
        destination.at(i, 0) = {std::uint8_t(i * 3), 250, std::uint8_t(m / 2), std::uint8_t(255 - m / 3)};
        mask.at(i, 0) = m;
    }
    Image masked = destination, own = destination;
    paste(masked, source, 0, 0, mask);
    paste(own, source, 0, 0);
    // Adding 127 before the division rounds to the nearest value. 255 is odd, so no exact half can
    // occur: a remainder of 127 goes down and one of 128 goes up.
    auto blend = [](int m, int s, int d) { return std::uint8_t((m * s + (255 - m) * d + 127) / 255); };
    for (int i = 0; i < 259; ++i) {
        Rgba s = source.at(i, 0), d = destination.at(i, 0);
        int m = i % 256;
        Rgba expected{blend(m, s.r, d.r), blend(m, s.g, d.g), blend(m, s.b, d.b), blend(m, s.a, d.a)};
        ASSERT_EQ(masked.at(i, 0), expected) << "mask " << m;
        ASSERT_EQ(own.at(i, 0), expected) << "alpha " << m;
    }
}

TEST(Paste, ClipsAtEveryEdge) {
    Image source = test::varied(5, 5);
    // The four positions leave 3 × 2 pixels at the top left, 2 × 3 at the bottom right, none at
    // all, and the single corner pixel.
    for (auto [x, y] : {std::pair{-2, -3}, {3, 2}, {-10, 0}, {4, 4}}) {
        Image destination(5, 5, {1, 2, 3, 255});
        // A full mask copies the source as it is, so a covered pixel can be compared directly,
        // without any blending.
        Mask full(5, 5, 255);
        paste(destination, source, x, y, full);
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) {
                bool covered = i - x >= 0 && i - x < 5 && j - y >= 0 && j - y < 5;
                Rgba expected = covered ? source.at(i - x, j - y) : Rgba{1, 2, 3, 255};
                EXPECT_EQ(destination.at(i, j), expected)
                    << "at (" << i << ", " << j << ") pasting at (" << x << ", " << y << ")";
            }
    }
}

TEST(AlphaComposite, LaysTheSecondOverTheFirst) {
    struct Case {
        Rgba under, over, result;
    };
    // The third case shows the division by the combined alpha: a = 0.752 gives 192, red is 0.502 ×
    // 255 / 0.752 = 170 and blue the remaining 85. Where the combined alpha is 0 there is nothing
    // to divide by, and the pixel becomes all zeros, whatever colours went in.
    for (const Case& c : {
             Case{{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},   // over opaque stays opaque
             Case{{0, 0, 255, 255}, {9, 9, 9, 0}, {0, 0, 255, 255}},         // nothing over it
             Case{{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},    // a = 0.502 + 0.502 × 0.498
             Case{{40, 50, 60, 0}, {9, 9, 9, 0}, {0, 0, 0, 0}},              // nothing anywhere
             Case{{40, 50, 60, 0}, {200, 100, 50, 77}, {200, 100, 50, 77}},  // over nothing
         }) {
        Image result = alpha_composite(Image(1, 1, c.under), Image(1, 1, c.over));
        EXPECT_EQ(result.at(0, 0), c.result) << c.over << " over " << c.under;
    }
    // Images of different sizes are refused, not clipped as paste does.
    EXPECT_THROW(alpha_composite(Image(2, 2), Image(2, 3)), std::invalid_argument);
}

TEST(AlphaComposite, OverAnOpaqueImageRoundsByTheSameRule) {
    // Every alpha over an opaque row: a stays 255, a colour becomes c2 × a2 + c1 × (1 − a2), rounded.
    for (auto [c1, c2] : {std::pair{0, 255}, {255, 0}, {77, 201}, {200, 199}}) {
        Image under(256, 1, {std::uint8_t(c1), 0, 255, 255}), over(256, 1);
        for (int a = 0; a < 256; ++a) over.at(a, 0) = {std::uint8_t(c2), 0, 0, std::uint8_t(a)};
        Image result = alpha_composite(under, over);
        for (int a = 0; a < 256; ++a) {
            int red = int(std::floor((c2 * a + c1 * (255.0 - a)) / 255 + 0.5));
            // The upper image has no blue and the lower one is at 255, so this comes to 255 − a.
            int blue = int(std::floor(255 * (255.0 - a) / 255 + 0.5));
            ASSERT_EQ(result.at(a, 0), (Rgba{std::uint8_t(red), 0, std::uint8_t(blue), 255}))
                << c2 << " at alpha " << a << " over " << c1;
        }
    }
}

TEST(FillRectangle, IncludesBothCornersAndClips) {
    Mask mask(6, 5);
    fill_rectangle(mask, 4, 3, 1, 1, 9);  // corners in either order
    // Just one pixel of this box, (5, 0), lies on the 6 × 5 mask; the rest is cut off without an
    // error.
    fill_rectangle(mask, 5, -2, 9, 0, 7);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            int expected = x >= 1 && x <= 4 && y >= 1 && y <= 3 ? 9 : x == 5 && y == 0 ? 7 : 0;
            EXPECT_EQ(mask.at(x, y), expected) << x << ", " << y;
        }
}

TEST(FillEllipse, FillsTheInscribedEllipseByPixelCentres) {
    Mask mask(320, 320);
    // The box covers 320 pixels, so the centre is at 159.5 and the radius is 160. Pixel (47, 47)
    // is 112.5 away on each axis, 159.1 in all, and is filled; (20, 20) is 197 away and is not.
    fill_ellipse(mask, 0, 0, 319, 319, 255);
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 319}, {319, 319}, {20, 20}})
        EXPECT_EQ(mask.at(x, y), 0);
    // It touches the middle of all four edges, and is symmetric.
    for (auto [x, y] : {std::pair{0, 160}, {319, 159}, {159, 0}, {160, 319}, {160, 160}, {47, 47}})
        EXPECT_EQ(mask.at(x, y), 255) << x << ", " << y;
    // Compares each pixel with the one half a turn round the centre.
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(mask.at(x, y), mask.at(319 - x, 319 - y));

    // A small box: a 5 × 3 ellipse, pixel centres inside or on the ellipse.
    Image small(7, 5);
    // The half-axes are 2.5 and 1.5 about (3, 2). For (2, 1) the sum is 0.16 + 0.44, inside; for
    // (1, 1) it is 0.64 + 0.44, just outside.
    fill_ellipse(small, 1, 1, 5, 3, Rgba{1, 1, 1, 1});
    const char* expected[] = {".......", "..xxx..", ".xxxxx.", "..xxx..", "......."};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(small.at(x, y).a, expected[y][x] == 'x' ? 1 : 0) << x << ", " << y;
}

}  // namespace
}  // namespace icon_images
