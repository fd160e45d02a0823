/*
 * Checks the way from the system's own icons to a coloured folder icon with a picture on it.
 * system_icon yields one image for each entry of SIZES, largest first, front_panel finds the area
 * of each where a picture may lie, and coloured_icon recolours the set and lays the picture there.
 * The simulated machine supplies the drawings, so it is reset before each test that reads them.
 * The position checks compare the icon with and without a picture, pixel by pixel.
 */
#include "icon_images/coloured_icon.h"

#include <gtest/gtest.h>

#include "icon_images/compose.h"
#include "icon_images/ico.h"
#include "icon_images/resample.h"
#include "platform/simulated/machine.h"
#include "test_images.h"

namespace icon_images {
namespace {

// Names match in any case, but must otherwise be exact: a leading space, a longer word or the
// spelling "gray" is refused. Hex needs the '#' and exactly six digits, in either case.
TEST(Palette, ColoursAreNamedOrGivenAsHex) {
    EXPECT_EQ(PALETTE.size(), 12u);
    EXPECT_EQ(palette_names(),
              "red, orange, yellow, green, teal, blue, indigo, purple, pink, brown, grey, black");
    const struct {
        const char* text;
        Colour colour;
    } good[] = {
        {"red", PALETTE[0].colour},      {"RED", PALETTE[0].colour},   {"Black", PALETTE[11].colour},
        {"#1a2B3c", {0x1a, 0x2b, 0x3c}}, {"#FFFFFF", {255, 255, 255}}, {"#000000", {0, 0, 0}},
    };
    for (const auto& c : good) EXPECT_EQ(parse_colour(c.text), c.colour) << c.text;
    for (const char* bad : {"", "reddish", " red", "gray", "1a2b3c", "#1a2b3", "#1a2b3c4", "#1g2b3c", "#"}) {
        try {
            parse_colour(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            // The refused text is quoted in the message, even when it is empty, and the list of
            // names comes from palette_names(), so the message follows the palette.
            EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a colour: give #rrggbb or one of " +
                                    palette_names());
        }
    }
}

class SystemIcon : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

TEST_F(SystemIcon, HasEverySizeTheSystemHoldsAsItIsAndTheOthersResizedFromTheLargest) {
    const std::vector<Image> all = system_icon(os::StockIcon::folder);
    ASSERT_EQ(all.size(), SIZES.size());
    for (std::size_t i = 0; i < SIZES.size(); ++i) EXPECT_EQ(all[i].width(), SIZES[i]);
    // One request to the system serves all the sizes; a second one would make this list longer.
    EXPECT_EQ(sim::calls("SHGetStockIconInfo"), (std::vector<sim::Call>{{"SHGetStockIconInfo", "3"}}));

    // With 256 absent, 128 becomes the largest size held, and the missing ones are made from it,
    // both above and below.
    sim::set_stock_icon_sizes(std::vector<int>{128, 32, 16});
    const std::vector<Image> some = system_icon(os::StockIcon::folder);
    EXPECT_EQ(some[5], all[5]);                    // 32: its own
    EXPECT_EQ(some[8], all[8]);                    // 16
    EXPECT_EQ(some[0], resize(all[1], 256, 256));  // enlarged from 128, the largest it holds
    EXPECT_EQ(some[7], resize(all[1], 20, 20));

    // A failed lookup is passed on as os::Error and not replaced by an empty set.
    sim::fail_stock_icon(os::error_file_not_found);
    EXPECT_THROW(system_icon(os::StockIcon::folder), os::Error);
}

TEST_F(SystemIcon, ADriveHasTheStockIconOfItsType) {
    const struct {
        unsigned type;
        os::StockIcon icon;
    } cases[] = {{2, os::StockIcon::drive_removable}, {3, os::StockIcon::drive_fixed},
                 {4, os::StockIcon::drive_network},   {5, os::StockIcon::drive_cd},
                 {6, os::StockIcon::drive_ram},       {0, os::StockIcon::drive_fixed}};
    // Type 0 is not among the named kinds of drive and falls back to the fixed drive's icon, the
    // same as type 3.
    for (const auto& c : cases) EXPECT_EQ(drive_stock_icon(c.type), c.icon) << c.type;
}

TEST_F(SystemIcon, TheFrontPanelIsFoundInTheDrawingOrFallsBackToAFixedBox) {
    const std::vector<Image> folder = system_icon(os::StockIcon::folder);
    // The drawing's front spans 7-93 % across and 38-85 % down.
    for (const Image& image : folder) {
        const int s = image.width();
        const PixelBox panel = front_panel(image);
        SCOPED_TRACE(s);
        // A pixel and a half allows for edges falling between pixels: at 256 the left edge is
        // expected near 17.92 and the right one near 238.08.
        EXPECT_NEAR(panel.x0, 0.07 * s, 1.5);
        EXPECT_NEAR(panel.x1, 0.93 * s, 1.5);
        EXPECT_NEAR(panel.y0, 0.38 * s, 1.5);
        EXPECT_NEAR(panel.y1, 0.85 * s, 1.5);
    }
    // An image with nothing drawn in it gets the fixed box. On the next check its top, 38, is
    // taken from the lower edge found for a solid square; 62 means that edge is at 100, the bottom
    // of the image, and not at 86.
    EXPECT_EQ(front_panel(Image(100, 100)), (PixelBox{10, 38, 90, 86}));
    EXPECT_EQ(front_panel(Image(100, 100, {250, 40, 40, 255})).y1 - front_panel(Image(100, 100)).y0, 62)
        << "a square of colour has no front";
}

TEST_F(SystemIcon, APictureLiesOnTheFrontPanelWithRoundedCornersFromTwentyFourPixelsUp) {
    const std::vector<Image> folder = system_icon(os::StockIcon::folder);
    const Colour green = parse_colour("green");
    const std::vector<Image> plain = coloured_icon(folder, green);
    const Image picture(256, 256, {20, 40, 230, 255});
    const std::vector<Image> laid = coloured_icon(folder, green, picture);
    ASSERT_EQ(laid.size(), SIZES.size());
    for (std::size_t i = 0; i < SIZES.size(); ++i) {
        const int s = SIZES[i];
        SCOPED_TRACE(s);
        // Below this size the picture is left out, and the result must equal the plain coloured
        // icon exactly.
        if (s < SMALLEST_WITH_PICTURE) {
            EXPECT_EQ(laid[i], plain[i]);
            continue;
        }
        const PixelBox panel = front_panel(folder[i]);
        // The box starts inside out, so the first changed pixel sets all four sides. If none
        // changed, x1 stays at -1 and the assertion after the loops stops the test.
        int x0 = s, y0 = s, x1 = -1, y1 = -1;  // what the picture changed
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                if (laid[i].at(x, y) != plain[i].at(x, y)) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                    // The picture changes colours but not the folder's outline, so alpha stays as
                    // it was.
                    EXPECT_EQ(laid[i].at(x, y).a, plain[i].at(x, y).a);
                }
        ASSERT_GE(x1, x0);
        // Inside the panel with a margin, square, centred.
        EXPECT_GT(x0, panel.x0);
        EXPECT_GT(y0, panel.y0);
        // x1 is the last changed column, while panel.x1 is one past the panel's last, so this asks
        // for at least one free column on the right.
        EXPECT_LT(x1, panel.x1 - 1);
        EXPECT_LT(y1, panel.y1 - 1);
        EXPECT_NEAR(x1 - x0, y1 - y0, 1);
        EXPECT_NEAR((x0 + x1) / 2.0, (panel.x0 + panel.x1 - 1) / 2.0, 1);
        // Its middle is the picture; its corners are the folder, the edge half-way between them.
        EXPECT_EQ(laid[i].at((x0 + x1) / 2, (y0 + y1) / 2), (Rgba{20, 40, 230, 255}));
        // The corner pixels of the box still show the folder, while the middle of its left side is
        // full picture colour: only the corners are rounded off.
        if (s >= 64) {
            EXPECT_EQ(laid[i].at(x0, y0), plain[i].at(x0, y0));
            EXPECT_EQ(laid[i].at(x1, y1), plain[i].at(x1, y1));
            EXPECT_EQ(laid[i].at(x0, (y0 + y1) / 2), (Rgba{20, 40, 230, 255}));
        }
    }
    // A picture's transparent parts show the folder.
    Image holed = picture;
    // Both corners are included, so this clears 64 × 64 pixels in the middle of the picture. The
    // panel's centre at 256 is near (128, 157), so the pixel read below lies within the hole.
    fill_rectangle(holed, 96, 96, 159, 159, Rgba{0, 0, 0, 0});
    const Image over_hole = coloured_icon(folder, green, holed)[0];
    EXPECT_EQ(over_hole.at(128, 158), plain[0].at(128, 158));
}

}  // namespace
}  // namespace icon_images
