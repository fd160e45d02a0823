#include "icon_images/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "icon_images/parallel.h"
#include "icon_images/resample_isa.h"
#include "test_images.h"

namespace icon_images {
namespace {

// Peak signal-to-noise ratio in dB over the premultiplied channels, which is what a viewer sees:
// the colour of a nearly transparent pixel hardly matters.
double psnr_premultiplied(const Image& a, const Image& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            Rgba p = a.at(x, y), q = b.at(x, y);
            auto diff = [&](int c1, int c2) { return (c1 * p.a - c2 * q.a) / 255.0; };
            squares += std::pow(diff(p.r, q.r), 2) + std::pow(diff(p.g, q.g), 2) +
                       std::pow(diff(p.b, q.b), 2) + std::pow(p.a - q.a, 2);
        }
    double mean = squares / (4.0 * a.width() * a.height());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

struct Reference {
    std::string source;
    int width, height;
};

class AgainstPillow : public testing::TestWithParam<Reference> {};

// The references are Pillow's LANCZOS results, made once by data/make_references.py.
TEST_P(AgainstPillow, StaysWithinFortyDecibels) {
    const auto& [source, w, h] = GetParam();
    Image ours = resize(test::data_picture("resample/" + source + ".png"), w, h);
    Image pillow =
        test::data_picture("resample/" + source + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    ASSERT_EQ(ours.width(), pillow.width());
    ASSERT_EQ(ours.height(), pillow.height());
    EXPECT_GE(psnr_premultiplied(ours, pillow), 40.0);
}

std::vector<Reference> references() {
    std::vector<Reference> all;
    for (const char* source : {"photo", "edges", "alpha"})
        for (auto [w, h] : {std::pair{48, 32}, {16, 16}, {23, 61}, {240, 150}}) all.push_back({source, w, h});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Pictures, AgainstPillow, testing::ValuesIn(references()), [](const auto& info) {
    return info.param.source + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
});

TEST(Resize, StaysWithinOneLevelOfTheExactResultWithEveryInstructionSet) {
    // Odd sides, so that every loop has a remainder; hard edges, so that the lobes overshoot; and
    // transparent, half-transparent and opaque parts.
    Image picture = test::varied(301, 203);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if ((x / 9 + y / 7) % 3 == 0) picture.at(x, y) = {255, 255, 255, 255};
            if (x < 40) picture.at(x, y).a = 0;
        }
    std::vector<ResampleIsa> isas = resample_isas();
    for (ResampleIsa isa : isas) {
        use_resample_isa(isa);
        for (auto [w, h] : {std::pair{16, 16}, {48, 32}, {7, 203}, {301, 57}, {300, 204}, {640, 3}}) {
            Image ours = resize(picture, w, h);
            EXPECT_LE(test::premultiplied_difference(ours, test::exact_resize(picture, w, h)), 1)
                << w << " × " << h << " with instruction set " << int(isa);
        }
    }
    use_resample_isa(isas.back());
}

TEST(Resize, KeepsAUniformPictureUniform) {
    Rgba colour{255, 0, 0, 128};
    for (auto [w, h] : {std::pair{1, 1}, {16, 16}, {7, 300}, {640, 3}}) {
        Image result = resize(Image(37, 23, colour), w, h);
        ASSERT_EQ(result.width(), w);
        ASSERT_EQ(result.height(), h);
        EXPECT_TRUE(test::all_in(result, 0, 0, w, h, colour)) << w << " × " << h;
    }
}

TEST(Resize, ToTheSameSizeIsAnExactCopy) {
    Image picture = test::varied(9, 5);
    picture.at(2, 2) = {40, 50, 60, 0};  // even a transparent pixel's colour is kept
    EXPECT_EQ(resize(picture, 9, 5), picture);
}

TEST(Resize, TransparentPixelsLendNoColour) {
    // Opaque red beside transparent pixels whose colour is bright green.
    Image picture(64, 64, {0, 255, 0, 0});
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x) picture.at(x, y) = {255, 0, 0, 255};
    for (auto [w, h] : {std::pair{16, 16}, {5, 3}, {200, 100}})
        EXPECT_TRUE(test::all_in(resize(picture, w, h), 0, 0, w, h, [](Rgba p) { return p.g == 0; }))
            << w << " × " << h;
}

TEST(Resize, AveragesFineDetailInsteadOfAliasing) {
    // One-pixel black and white columns, 6000 wide, reduced to 16: each output pixel covers 375
    // columns, so every one comes out mid-grey; a kernel that were not widened would hit a few
    // columns and give black, white or anything between.
    Image stripes(6000, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6000; ++x)
            stripes.at(x, y) = x % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    Image small = resize(stripes, 16, 2);
    EXPECT_TRUE(
        test::all_in(small, 0, 0, 16, 2, [](Rgba p) { return std::abs(p.r - 128) <= 1 && p.a == 255; }));
}

TEST(ResizeEach, GivesWhatSeparateResizesGive) {
    Image picture = test::varied(300, 200);
    std::vector<Size> sizes{{256, 256}, {300, 200}, {16, 16}, {301, 7}};
    std::vector<Image> results = resize_each(picture, sizes);
    ASSERT_EQ(results.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(results[i], resize(picture, sizes[i].width, sizes[i].height));
}

// Row by row, as a decoder hands them over, with every instruction set: exactly what resize_each()
// gives from the whole picture, from source rows in many blocks, an enlarged axis and a copy alike;
// and so from an opaque picture told to be opaque, whose rows are not premultiplied, and with the
// blocks passed on helper threads (a limit of 0: every core).
TEST(RowResizer, GivesWhatResizeEachGivesWithEveryInstructionSet) {
    Image transparent = test::varied(301, 1203), opaque = transparent;
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x) opaque.at(x, y).a = 255;
    opaque.at(5, 5) = {255, 255, 255, 255}, opaque.at(6, 5) = {0, 0, 0, 255};  // the extremes too
    const struct {
        const char* name;
        const Image& picture;
        bool told_opaque;
        int threads;
    } cases[] = {
        {"transparent", transparent, false, 1},    {"opaque", opaque, true, 1},
        {"opaque, not told", opaque, false, 1},    {"transparent on 2 threads", transparent, false, 2},
        {"opaque on 3 threads", opaque, true, 3},  {"transparent on every core", transparent, false, 0},
        {"opaque on every core", opaque, true, 0},
    };
    std::vector<Size> sizes{{320, 213}, {16, 16}, {301, 1203}, {7, 2000}, {640, 3}};
    std::vector<ResampleIsa> isas = resample_isas();
    for (ResampleIsa isa : isas)
        for (const auto& c : cases) {
            use_resample_isa(isa);
            set_thread_limit(1);
            std::vector<Image> whole = resize_each(c.picture, sizes);
            set_thread_limit(c.threads);
            RowResizer rows({c.picture.width(), c.picture.height()}, sizes, c.told_opaque);
            for (int y = 0; y < c.picture.height(); ++y) rows.row(c.picture.row(y));
            std::vector<Image> streamed = rows.finish();
            ASSERT_EQ(streamed.size(), sizes.size());
            for (std::size_t i = 0; i < sizes.size(); ++i)
                EXPECT_TRUE(streamed[i] == whole[i])
                    << c.name << ", " << sizes[i].width << " × " << sizes[i].height
                    << " with instruction set " << int(isa);
        }
    use_resample_isa(isas.back());
    set_thread_limit(0);
    RowResizer short_of_rows({4, 4}, sizes);
    short_of_rows.row(transparent.row(0));
    EXPECT_THROW(short_of_rows.finish(), std::logic_error);
}

TEST(Resize, RefusesEmptyPicturesAndSizes) {
    EXPECT_THROW(resize(Image(0, 4), 2, 2), std::invalid_argument);
    EXPECT_THROW(resize(Image(4, 4), 0, 2), std::invalid_argument);
}

}  // namespace
}  // namespace icon_images
