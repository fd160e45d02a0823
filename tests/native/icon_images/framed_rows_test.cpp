/*
 * Holds decoding by rows, and framing from those rows, to what decoding the whole picture first
 * gives. A recording sink takes what the codec hands over, and the framing tests send the same
 * bytes down both paths and compare the pixels, or the words of the failure. The thread limit
 * stays set from one call to the next, so the tests that change it put it back to 0. Opening by
 * path runs on the simulated machine, which is reset before each of those tests.
 */
#include "icon_images/framed_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icon_images/crop_model.h"
#include "icon_images/ico.h"
#include "icon_images/parallel.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "test_images.h"

namespace icon_images {
namespace {

std::string png_of(const Image& image) {
    return codec::encode_png(image.data(), image.width(), image.height());
}

// Counts what the codec hands over, declining the rows when asked to.
class Tally final : public codec::RowSink {
public:
    explicit Tally(bool take_rows) : take_rows_(take_rows) {}
    // The answer steers the codec: after true the picture comes through rows(), after false
    // through whole(). The width is kept because rows() needs it to find where a row starts.
    bool begin(int w, int h, int, bool is_opaque) override {
        began = true;
        width = w, height = h;
        opaque = is_opaque;
        return take_rows_;
    }
    // The pixels come packed, row i starting at i × width. rows_in runs on from call to call, so
    // batches of whatever size land one below the other in `got`.
    void rows(const Rgba* pixels, int count) override {
        for (int i = 0; i < count; ++i, ++rows_in)
            std::copy_n(pixels + std::size_t(i) * width, width, got.row(rows_in));
    }
    // Reached in two ways: after a begin() that declined, or with no begin() at all for a format
    // that does not come in rows.
    void whole(codec::Picture picture) override { whole_picture = Image(std::move(picture)); }

    bool began = false, opaque = false;
    int width = 0, height = 0, rows_in = 0;
    Image got{320, 320};  // room for each fixture's rows
    // Stays empty unless whole() was called, which is how the tests tell the two ways of delivery
    // apart.
    std::optional<Image> whole_picture;

private:
    bool take_rows_;
};

TEST(DecodeRows, HandsOverTheRowsOfJpegAndPngAndTheOthersWhole) {
    // opaque: as begin() is told, for those in rows; a palette's tRNS chunk makes a PNG transparent.
    const struct {
        // in_rows says whether begin() is called at all. Where it is false, `opaque` is not looked
        // at, so its false there says nothing about the picture.
        const char* fixture;
        bool in_rows, opaque;
    } cases[] = {
        {"formats/rgb.jpg", true, true},      {"formats/progressive.jpg", true, true},
        {"formats/cmyk.jpg", true, true},     {"formats/grey.jpg", true, true},
        {"orientation/6.jpg", true, true},    {"formats/rgb.png", true, true},
        {"formats/rgb16.png", true, true},    {"formats/palette_trns.png", true, false},
        {"formats/rgba.png", true, false},    {"formats/interlaced.png", false, false},
        {"formats/offset.gif", false, false}, {"formats/rgba.tif", false, false},
        {"formats/rgba.webp", false, false},
    };
    for (const auto& c : cases) {
        const std::string bytes = test::data_file(c.fixture);
        const Image expected(codec::decode(bytes));
        Tally rows(true);
        codec::BytesSource source(bytes);
        codec::decode_rows(source, rows);
        EXPECT_EQ(rows.began, c.in_rows) << c.fixture;
        if (c.in_rows) {
            EXPECT_EQ(rows.opaque, c.opaque) << c.fixture;
            EXPECT_FALSE(rows.whole_picture) << c.fixture;
            // Asserted, not expected: the loop below would otherwise compare rows that never came.
            ASSERT_EQ(rows.rows_in, expected.height()) << c.fixture;
            // Compared row by row because `got` stays 320 pixels wide whatever the fixture's
            // width, so the two images differ in size even when their pixels agree.
            for (int y = 0; y < expected.height(); ++y)
                ASSERT_TRUE(std::equal(expected.row(y), expected.row(y) + expected.width(), rows.got.row(y)))
                    << c.fixture << " row " << y;
        } else {
            ASSERT_TRUE(rows.whole_picture) << c.fixture;
            EXPECT_EQ(*rows.whole_picture, expected) << c.fixture;
        }
        // Declined, the rows come as the whole picture, as decode() gives it.
        Tally declined(false);
        // A second source over the same bytes, so that this decoding starts at the first one
        // whatever the decoding above has consumed.
        codec::BytesSource again(bytes);
        codec::decode_rows(again, declined);
        // Must hold before the optional is dereferenced on the next line.
        ASSERT_TRUE(declined.whole_picture) << c.fixture;
        EXPECT_EQ(*declined.whole_picture, expected) << c.fixture;
        // After declining, no row may arrive as well, or a sink would get the picture twice.
        EXPECT_EQ(declined.rows_in, 0) << c.fixture;
    }
}

// Framed from its rows, a picture gives exactly what framing it decoded whole gives, which the
// resampler's own tests hold within one level of a double-precision Lanczos; on one thread as on
// several, which pass the rows of a large one while the next are decoded.
TEST(FramedFromRows, GivesWhatFramingTheWholePictureGives) {
    const struct {
        const char* name;
        std::string bytes;
        const char* background;
    } cases[] = {
        {"portrait JPEG", test::data_file("framing/portrait.jpg"), "transparent"},
        {"progressive landscape JPEG", test::data_file("framing/landscape.jpg"), "white"},
        {"CMYK JPEG", test::data_file("formats/cmyk.jpg"), "black"},
        {"opaque RGB PNG", test::data_file("formats/rgb.png"), "white"},
        {"transparent landscape PNG", png_of(test::varied(301, 203)), "circle"},
        {"transparent portrait PNG", png_of(test::varied(90, 400)), "transparent"},
        {"large transparent PNG", png_of(test::varied(1200, 900)), "white"},
        {"tiny PNG", png_of(test::varied(3, 2)), "transparent"},
        {"PNG of the canvas's size, copied", png_of(test::varied(320, 320)), "transparent"},
        {"palette PNG with transparency", test::data_file("formats/palette_trns.png"), "white"},
        {"interlaced PNG, framed whole", test::data_file("formats/interlaced.png"), "transparent"},
        {"GIF, framed whole", test::data_file("formats/offset.gif"), "transparent"},
    };
    for (const auto& c : cases) {
        // Made once for each case and shared by the three thread limits, so that a result
        // depending on the number of threads fails for at least one of them.
        const Image expected = framed_as_opened(decode_picture(c.bytes), c.background);
        for (int threads : {1, 2, 0}) {
            set_thread_limit(threads);
            codec::BytesSource source(c.bytes);
            const Image framed = framed_from_rows(source, c.background);
            ASSERT_EQ(framed.width(), 256) << c.name;
            ASSERT_EQ(framed.height(), 256) << c.name;
            // Equality is exact here, with no tolerance; the difference is worked out for the
            // message, to show how far off a failure is.
            EXPECT_TRUE(framed == expected) << c.name << " with a limit of " << threads << " threads: off by "
                                            << test::premultiplied_difference(framed, expected);
        }
    }
    // The loop ends on 0 already; setting it here keeps later tests independent of the order of
    // the limits above.
    set_thread_limit(0);
}

// A picture that its orientation turns is resized as stored and the small result turned: within one
// level of the exact resize of the upright picture, for each of the eight orientations, on one
// thread and on several, with the rest of the framing as for the picture turned whole.
TEST(FramedFromRows, TurnsWhatItsOrientationTurnsWithinOneLevelOfTheExactResult) {
    const std::string portrait = test::data_file("framing/portrait.jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string bytes = test::with_orientation(portrait, std::uint16_t(orientation));
        const Image upright = decode_picture(bytes);
        // Orientations 5 to 8 swap the axes, so the stored 180 × 290 picture stands 290 wide when
        // upright. This proves that the orientation written into the bytes is really read, without
        // which the comparisons below would show nothing about turning.
        ASSERT_EQ(upright.width(), orientation >= 5 ? 290 : 180) << orientation;
        // The framing is worked out from the upright size, as that is the shape the finished
        // picture has.
        const OpenedFraming framing = opened_framing({upright.width(), upright.height()});
        for (const char* background : {"transparent", "circle"}) {
            // The reference resizes the picture after turning it, the opposite order to the path
            // under test, and then goes through finish_framing() with the same background.
            const Image exact = finish_framing(test::exact_resize(upright, framing.width, framing.height),
                                               framing, background, 256);
            for (int threads : {1, 0}) {
                set_thread_limit(threads);
                codec::BytesSource source(bytes);
                const Image framed = framed_from_rows(source, background);
                ASSERT_EQ(framed.width(), 256);
                ASSERT_EQ(framed.height(), 256);
                EXPECT_LE(test::premultiplied_difference(framed, exact), 1)
                    << "orientation " << orientation << " over " << background << ", " << threads
                    << " threads";
            }
        }
    }
    set_thread_limit(0);
}

TEST(FramedFromRows, FailsAsDecodingDoesWhereTheDataEnds) {
    for (const char* fixture : {"framing/portrait.jpg", "framing/landscape.jpg", "formats/rgb.png"}) {
        const std::string bytes = test::data_file(fixture);
        const std::string cut = bytes.substr(0, bytes.size() / 2);
        // The expected words are taken from decoding the same cut data whole, so the test need not
        // repeat the codec's messages.
        std::string whole_failure;
        try {
            codec::decode(cut);
        } catch (const codec::DecodeError& e) {
            whole_failure = e.what();
        }
        // An empty string would mean that decoding half a file succeeded or gave no words, leaving
        // nothing to compare with.
        ASSERT_FALSE(whole_failure.empty()) << fixture;
        codec::BytesSource source(cut);
        try {
            framed_from_rows(source);
            ADD_FAILURE() << fixture << " framed";
        } catch (const codec::DecodeError& e) {
            EXPECT_EQ(e.what(), whole_failure) << fixture;
        }
        // And a source that fails is passed on as it is.
        test::VanishingSource vanishing(bytes);
        try {
            framed_from_rows(vanishing);
            // Reached only if nothing was thrown: a picture framed from a source that failed would
            // be missing data unnoticed.
            ADD_FAILURE() << fixture << " framed";
        } catch (const os::Error& e) {
            // Caught as os::Error with its code intact: a failure to read must not turn into a
            // DecodeError, which would blame the picture. An exception of another type leaves the
            // test and fails it.
            EXPECT_EQ(e.code(), 21u) << fixture;
        }
    }
}

class OpenFramed : public testing::Test {
protected:
    void SetUp() override {
        // Files written by one test must not be seen by the next; the reset drops the folder too,
        // so it is made again.
        sim::reset();
        os::create_folders("C:\\pictures");
    }
};

TEST_F(OpenFramed, FramesAFileAsOpeningItWholeDoesAndFailsWithTheSameWords) {
    const std::string jpeg = test::data_file("framing/portrait.jpg");
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"portrait.jpg", jpeg},
        {"icon.ico", encode_ico(test::varied(40, 30))},  // our own decoder, whole
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"nothing.jpg", "not a picture"},
    };
    for (const auto& f : files) {
        const std::string path = "C:\\pictures\\" + std::string(f.name);
        os::write_file(path, f.bytes);
        // Both strings stay empty when opening succeeds, and both images stay empty when it fails.
        // Comparing the two pairs therefore also shows that the two paths succeed or fail
        // together.
        std::string expected, got;
        Image whole, framed;
        try {
            whole = framed_as_opened(open_picture(path), "black");
        } catch (const PictureError& e) {
            expected = e.what();
        }
        try {
            framed = open_framed(path, "black");
        } catch (const PictureError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, expected) << f.name;
        EXPECT_TRUE(framed == whole) << f.name;
    }
    // A path that cannot be read as a file, whether missing or a folder, also has to surface as
    // PictureError, the type the loop above catches.
    EXPECT_THROW(open_framed("C:\\pictures\\missing.jpg"), PictureError);
    EXPECT_THROW(open_framed("C:\\pictures"), PictureError);
}

}  // namespace
}  // namespace icon_images
