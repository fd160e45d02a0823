// The picture codec over WIC, under Wine, on the fixtures the native codec is tested with.
#include <gtest/gtest.h>

#include <optional>

#include "icon_images/crop_model.h"
#include "icon_images/framed_rows.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "icon_images/test_images.h"
#include "platform/os.h"

namespace {

using icon_images::Image;
using icon_images::Rgba;
namespace test = icon_images::test;

TEST(WicCodec, DecodesEachFormatAsTheNativeCodecDoes) {
    const struct {
        const char* fixture;
        const char* expected;
        int tolerance;
    } cases[] = {
        {"rgb.png", "rgb.png", 0},
        {"rgba.png", "rgba.png", 0},
        {"rgb.jpg", "rgb.png", 32},  // lossy, and another decoder
        {"grey.jpg", "grey.png", 32},
        {"rgba.tif", "rgba.png", 1},
        {"rgb24.bmp", "rgb.png", 0},
        {"palette.gif", "palette_gif.png", 0},
        {"interlaced.gif", "palette_gif.png", 0},
    };
    for (const auto& c : cases) {
        const Image picture = test::data_picture(std::string("formats/") + c.fixture);
        const Image expected = test::data_picture(std::string("formats/") + c.expected);
        ASSERT_EQ(picture.width(), expected.width()) << c.fixture;
        ASSERT_EQ(picture.height(), expected.height()) << c.fixture;
        EXPECT_LE(test::premultiplied_difference(picture, expected), c.tolerance) << c.fixture;
    }
}

TEST(WicCodec, TurnsPicturesUprightForEveryOrientationTheDecoderReports) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string tiff = std::to_string(orientation) + ".tif",
                          jpeg = std::to_string(orientation) + ".jpg";
        test::expect_upright(test::data_picture("orientation/" + tiff), tiff);
        // Wine 8's JPEG decoder has no metadata reader (Windows' reads the Exif data), so it reports no
        // orientation and the picture stays as stored; the native suite asserts the turn.
        const Image stored = test::data_picture("orientation/" + jpeg);
        EXPECT_EQ(stored.width(), orientation >= 5 ? 16 : 24) << jpeg;
        EXPECT_EQ(stored.height(), orientation >= 5 ? 24 : 16) << jpeg;
    }
}

// WIC hands over the rows in bands of CopyPixels, in order, each picture but a GIF; framed from them
// a picture is exactly what framing it decoded whole gives.
TEST(WicCodec, HandsOverTheRowsInBands) {
    struct Rows final : codec::RowSink {
        bool begin(int w, int, int, bool is_opaque) override {
            width = w;
            opaque = is_opaque;
            return true;
        }
        void rows(const Rgba* pixels, int count) override {
            pixels_.insert(pixels_.end(), pixels, pixels + std::size_t(count) * width);
            ++bands;
        }
        void whole(codec::Picture picture) override { whole_picture = Image(std::move(picture)); }
        int width = 0, bands = 0;
        bool opaque = false;
        std::vector<Rgba> pixels_;
        std::optional<Image> whole_picture;
    };
    const Image tall = test::varied(50, 300);
    const struct {
        const char* name;
        std::string bytes;
        int bands;    // none: whole
        bool opaque;  // as the pixel format tells
    } cases[] = {
        {"portrait JPEG", test::data_file("framing/portrait.jpg"), 10, true},
        {"tall PNG", codec::encode_png(tall.data(), 50, 300), 10, false},
        {"interlaced PNG", test::data_file("formats/interlaced.png"), 1, true},
        {"palette PNG with transparency", test::data_file("formats/palette_trns.png"), 1, false},
        {"TIFF", test::data_file("formats/rgba.tif"), 1, false},
        {"GIF", test::data_file("formats/offset.gif"), 0, false},
    };
    for (const auto& c : cases) {
        const Image whole(codec::decode(c.bytes));
        Rows rows;
        codec::BytesSource source(c.bytes);
        codec::decode_rows(source, rows);
        EXPECT_EQ(rows.bands, c.bands) << c.name;
        if (c.bands) {
            EXPECT_EQ(rows.opaque, c.opaque) << c.name;
            EXPECT_TRUE(std::equal(rows.pixels_.begin(), rows.pixels_.end(), whole.row(0),
                                   whole.row(0) + std::size_t(whole.width()) * whole.height()) &&
                        rows.pixels_.size() == std::size_t(whole.width()) * whole.height())
                << c.name;
        } else {
            EXPECT_TRUE(rows.whole_picture && *rows.whole_picture == whole) << c.name;
        }
        codec::BytesSource again(c.bytes);
        EXPECT_TRUE(icon_images::framed_from_rows(again, "white") ==
                    icon_images::framed_as_opened(icon_images::decode_picture(c.bytes), "white"))
            << c.name;
    }
}

TEST(WicCodec, IconsRoundTripThroughThePngEncoder) {
    const Image picture = test::varied(40, 30);
    const Image icon = icon_images::decode_picture(icon_images::encode_ico(picture));
    EXPECT_EQ(icon.width(), 256);
    EXPECT_EQ(icon.height(), 256);
    const Image png = icon_images::decode_picture(codec::encode_png(picture.data(), 40, 30));
    EXPECT_EQ(png, picture);
}

TEST(WicCodec, MalformedDataFailsClearly) {
    const auto half = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };
    const struct {
        std::string bytes;
        std::string message_start;
    } cases[] = {
        {"", "the data is empty"},
        {"plain text, not a picture", "not a picture in a format that can be read"},
        {half(test::data_file("formats/rgb.png")), "the PNG data is truncated or corrupt ("},
        {half(test::data_file("formats/palette.gif")), "the GIF data is truncated or corrupt ("},
        {half(test::data_file("formats/rgba.tif")), "the TIFF data is truncated or corrupt ("},
        // Wine's WIC has no WebP decoder, as a Windows without the codec has none.
        {test::data_file("formats/rgba.webp"), "WebP pictures cannot be read: no WebP decoder is installed"},
    };
    for (const auto& c : cases) {
        try {
            codec::decode(c.bytes);
            ADD_FAILURE() << "decoded: " << c.message_start;
        } catch (const codec::DecodeError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message_start)) << e.what();
        }
    }
}

// WIC reads through a stream of ours; the failure of a read reaches the caller through it as it is.
TEST(WicCodec, PassesOnAFailureToReadTheData) {
    test::expect_read_failure_passed_on({"rgb.png", "rgb.jpg", "palette.gif", "rgba.tif"});
}

// Headers that claim 16384 × 16384 pixels over a few hundred bytes of data, and the same kind of
// claim made true by a flat picture.
TEST(WicCodec, RefusesAPictureItsFileCannotHoldAndDecodesAFlatOne) {
    const std::pair<const char*, const char*> cut[] = {
        {"cut_rgba.png", "PNG"},         {"cut_1bit.png", "PNG"},        {"cut_1bit_interlaced.png", "PNG"},
        {"cut_frame.gif", "GIF"},        {"cut_baseline.jpg", "JPEG"},   {"cut_progressive.jpg", "JPEG"},
        {"cut_progressive_closed.jpg", "JPEG"}, {"cut_components.jpg", "JPEG"}, {"cut_deflate.tif", "TIFF"}, {"cut_1bit_packbits.tif", "TIFF"},
        {"cut_outside.tif", "TIFF"},     {"cut_tile.tif", "TIFF"},        {"cut_samples.tif", "TIFF"},
    };
    for (const auto& [fixture, format] : cut) {
        try {
            codec::decode(test::data_file(std::string("claims/") + fixture));
            ADD_FAILURE() << fixture << " decoded";
        } catch (const codec::DecodeError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(std::string("the ") + format + " data is truncated or corrupt ("))
                << fixture << ": " << e.what();
        }
    }
    for (const char* fixture : {"flat.png", "flat.tif"}) {
        const Image picture = test::data_picture(std::string("claims/") + fixture);
        EXPECT_EQ(picture.width(), 4100) << fixture;
        EXPECT_EQ(picture.height(), 4100) << fixture;
        EXPECT_EQ(picture.at(4099, 4099), picture.at(0, 0)) << fixture;
    }
}

}  // namespace
