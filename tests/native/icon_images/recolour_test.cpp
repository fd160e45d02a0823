#include "icon_images/recolour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "icon_images/coloured_icon.h"
#include "platform/simulated/machine.h"
#include "test_images.h"

namespace icon_images {
namespace {

float chroma(const OkLab& lab) {
    return std::hypot(lab.a, lab.b);
}

OkLab lab_of(const Rgba& p) {
    return to_oklab({p.r, p.g, p.b});
}

// The angle between two hues, in degrees.
double hue_gap(const OkLab& x, const OkLab& y) {
    double d = std::abs(std::atan2(x.b, x.a) - std::atan2(y.b, y.a)) * 180 / std::numbers::pi;
    return std::min(d, 360 - d);
}

TEST(Oklab, FollowsThePublishedValuesAndTheExactTransferFunction) {
    // Ottosson's reference values for sRGB white and the primaries.
    const struct {
        Colour colour;
        OkLab lab;
    } cases[] = {
        {{255, 255, 255}, {1.0f, 0.0f, 0.0f}},
        {{255, 0, 0}, {0.62796f, 0.22486f, 0.12585f}},
        {{0, 255, 0}, {0.86644f, -0.23389f, 0.17950f}},
        {{0, 0, 255}, {0.45201f, -0.03246f, -0.31153f}},
    };
    for (const auto& c : cases) {
        const OkLab lab = to_oklab(c.colour);
        EXPECT_NEAR(lab.L, c.lab.L, 2e-4);
        EXPECT_NEAR(lab.a, c.lab.a, 2e-4);
        EXPECT_NEAR(lab.b, c.lab.b, 2e-4);
    }
    // The piecewise curve itself, not a power of 2.2: its linear toe and its knee.
    EXPECT_DOUBLE_EQ(srgb_to_linear(0.04), 0.04 / 12.92);
    EXPECT_NEAR(srgb_to_linear(0.5), 0.214041, 1e-6);
    EXPECT_NEAR(linear_to_srgb(srgb_to_linear(0.7)), 0.7, 1e-12);
    // Every 8-bit colour comes back as itself, the darkest codes included.
    for (int v = 0; v < 256; ++v)
        for (const Colour c :
             {Colour{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)},
              Colour{std::uint8_t(v), std::uint8_t(255 - v), 40}, Colour{3, 200, std::uint8_t(v)}})
            ASSERT_EQ(from_oklab(to_oklab(c)), c) << v;
}

class RecolourFolder : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        folder = system_icon(os::StockIcon::folder);
    }
    std::vector<Image> folder;
};

TEST_F(RecolourFolder, ChromaticPixelsTakeTheHueKeepTheirShadingAndNeutralOnesStay) {
    // Palette colours, a vivid one far outside what the folder's chroma can take at its lightness,
    // and one whose hue the folder already has.
    const Colour targets[] = {parse_colour("red"),    parse_colour("green"), parse_colour("blue"),
                              parse_colour("purple"), parse_colour("teal"),  {0, 255, 0},
                              {255, 0, 255},          {0, 0, 255},           parse_colour("yellow")};
    for (const Colour target : targets) {
        SCOPED_TRACE(::testing::Message() << int(target.r) << "," << int(target.g) << "," << int(target.b));
        const OkLab wanted = to_oklab(target);
        const std::vector<Image> out = recolour(folder, target);
        ASSERT_EQ(out.size(), folder.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const Image& before = folder[i];
            const Image& after = out[i];
            std::vector<std::pair<float, float>> lightness;  // before, after, of the chromatic pixels
            for (int y = 0; y < before.height(); ++y)
                for (int x = 0; x < before.width(); ++x) {
                    const Rgba p = before.at(x, y), q = after.at(x, y);
                    ASSERT_EQ(q.a, p.a);
                    if (p.a == 0) continue;
                    const OkLab b = lab_of(p), a = lab_of(q);
                    if (chroma(b) < NEUTRAL_CHROMA) {
                        ASSERT_EQ(q, p) << "neutral pixel " << x << "," << y;
                        EXPECT_LT(chroma(a), NEUTRAL_CHROMA);
                    } else if (chroma(b) >= CHROMATIC_CHROMA) {
                        // Below a few hundredths the hue is the rounding to 8 bits.
                        if (chroma(a) > 0.03f) {
                            ASSERT_LT(hue_gap(a, wanted), 6) << x << "," << y;
                        }
                        lightness.push_back({b.L, a.L});
                    }
                }
            // In the order they had: sorted by the lightness before, the lightness after never falls
            // by more than 8-bit rounding.
            std::sort(lightness.begin(), lightness.end());
            for (std::size_t k = 1; k < lightness.size(); ++k)
                ASSERT_GE(lightness[k].second, lightness[k - 1].second - 0.012f) << "size " << before.width();
        }
    }
}

TEST_F(RecolourFolder, TheMeanLightnessMovesTowardTheColoursAndTheOutlineStaysDarker) {
    for (const char* name : {"yellow", "blue", "black", "pink"}) {
        SCOPED_TRACE(name);
        const Colour target = parse_colour(name);
        const IconShading shading = shading_of(folder[0]);
        EXPECT_FALSE(shading.tinted);
        const Image out = recolour(folder, target)[0];
        double sum = 0, n = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (folder[0].at(x, y).a == 255 && chroma(lab_of(folder[0].at(x, y))) >= CHROMATIC_CHROMA) {
                    sum += lab_of(out.at(x, y)).L;
                    n += 1;
                }
        const double before = shading.mean_lightness, wanted = to_oklab(target).L;
        EXPECT_NEAR(sum / n, before + 0.8 * (wanted - before), 0.03);
        // The front panel's outline (its left edge), its fill and its highlight keep their order.
        const float outline = lab_of(out.at(19, 150)).L, fill = lab_of(out.at(128, 180)).L,
                    highlight = lab_of(out.at(128, 104)).L;
        EXPECT_LT(outline + 0.05f, fill);
        EXPECT_LT(fill + 0.02f, highlight);
    }
}

TEST_F(RecolourFolder, AGreyColourGivesAGreyFolder) {
    for (const Colour grey : {parse_colour("grey"), Colour{128, 128, 128}, Colour{240, 240, 240}}) {
        const std::vector<Image> out = recolour(folder, grey);
        for (std::size_t i = 0; i < out.size(); ++i)
            for (int y = 0; y < out[i].height(); ++y)
                for (int x = 0; x < out[i].width(); ++x) {
                    if (out[i].at(x, y).a == 0) continue;
                    // The folder's colour goes, at its antialiased edges too; what was neutral
                    // stays as it was.
                    const float before = chroma(lab_of(folder[i].at(x, y))),
                                after = chroma(lab_of(out[i].at(x, y)));
                    ASSERT_LT(after, before >= NEUTRAL_CHROMA ? 0.015f : NEUTRAL_CHROMA) << x << "," << y;
                }
    }
}

TEST(Recolour, ANearlyNeutralIconIsTintedInTheColour) {
    sim::reset();
    const std::vector<Image> drive = system_icon(os::StockIcon::drive_fixed);
    const Colour red = parse_colour("red");
    EXPECT_TRUE(shading_of(drive[0]).tinted);
    const Image out = recolour(drive, red)[0];
    // The grey side of the box takes the colour's hue; alpha stays.
    const OkLab side = lab_of(out.at(100, 160));
    EXPECT_GT(chroma(side), 0.08f);
    EXPECT_LT(hue_gap(side, to_oklab(red)), 6);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) ASSERT_EQ(out.at(x, y).a, drive[0].at(x, y).a);
}

}  // namespace
}  // namespace icon_images
