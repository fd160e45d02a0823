#include "icon_images/orientation.h"

#include <gtest/gtest.h>

#include "test_images.h"

namespace icon_images {
namespace {

// Where each orientation's pixels go is shown by the fixtures (picture_test.cpp); this covers a
// picture of several tiles and ragged edges, turned there and back.
TEST(ApplyOrientation, TurnsEveryPixelOfALargerPictureOnce) {
    const Image source = test::varied(150, 70);
    const int inverse[] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        codec::Picture picture{150, 70, {source.data(), source.data() + 150 * 70}, orientation};
        apply_orientation(picture);
        EXPECT_EQ(picture.width, orientation >= 5 ? 70 : 150);
        EXPECT_EQ(picture.height, orientation >= 5 ? 150 : 70);
        EXPECT_EQ(picture.orientation, 1) << "applied once";
        if (orientation != 1) {
            EXPECT_NE(picture.pixels, codec::Pixels(source.data(), source.data() + 150 * 70));
        }

        picture.orientation = inverse[orientation];
        apply_orientation(picture);
        EXPECT_EQ(Image(std::move(picture)), source);
    }
}

// Decoded in bands of rows that go straight to their turned place, a picture comes out as decoding
// it whole and turning it gives, for every orientation: a JPEG of many bands, and a PNG, which
// carries no orientation and is decoded whole.
TEST(DecodeUpright, GivesWhatTurningTheWholePictureGives) {
    const std::string portrait = test::data_file("framing/portrait.jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string bytes = test::with_orientation(portrait, std::uint16_t(orientation));
        codec::Picture expected = codec::decode(bytes);
        ASSERT_EQ(expected.orientation, orientation);
        apply_orientation(expected);
        codec::BytesSource source(bytes);
        const codec::Picture upright = decode_upright(source);
        EXPECT_EQ(upright.orientation, 1);
        EXPECT_EQ(upright.width, expected.width);
        EXPECT_EQ(upright.height, expected.height);
        EXPECT_TRUE(upright.pixels == expected.pixels);
    }
    const std::string png = test::data_file("formats/rgba.png");
    codec::BytesSource source(png);
    EXPECT_TRUE(decode_upright(source).pixels == codec::decode(png).pixels);
}

}  // namespace
}  // namespace icon_images
