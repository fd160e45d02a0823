// Coloured icons from Wine's own: its stock icons read at every size, and a coloured folder icon
// installed by brisvale-cli as Windows' icon loader reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "folder_icons/folder_icon_store.h"
#include "icon_images/coloured_icon.h"
#include "icon_images/ico.h"
#include "icon_images/test_images.h"
#include "loaded_icon.h"
#include "platform/os.h"
#include "suite_support.h"
#include "winsvc/text_files.h"

namespace {

using icon_images::Image;

float chroma(const icon_images::Rgba& p) {
    const icon_images::OkLab lab = icon_images::to_oklab({p.r, p.g, p.b});
    return std::hypot(lab.a, lab.b);
}

TEST(StockIcons, TheFolderIsReadAtEverySizeWithItsAlpha) {
    const std::vector<int> sizes(icon_images::SIZES.begin(), icon_images::SIZES.end());
    const std::vector<os::StockIconImage> own = os::stock_icon_images(os::StockIcon::folder, sizes);
    ASSERT_FALSE(own.empty());
    std::string held;
    for (const os::StockIconImage& image : own) {
        SCOPED_TRACE(image.size);
        held += " " + std::to_string(image.size);
        EXPECT_EQ(image.picture.width, image.size);
        EXPECT_EQ(image.picture.height, image.size);
        int clear = 0, opaque = 0, coloured = 0;
        for (const codec::Rgba& p : image.picture.pixels) {
            clear += p.a == 0;
            opaque += p.a == 255;
            coloured += p.a == 255 && chroma(p) >= icon_images::CHROMATIC_CHROMA;
        }
        // A folder's shape: see-through around it, opaque and coloured within.
        const int all = image.size * image.size;
        EXPECT_GT(clear, all / 20);
        EXPECT_GT(opaque, all / 4);
        EXPECT_GT(coloured, all / 5);
    }
    // Wine's folder (its blue one, found at shell32's classic icon 4: Wine 8's SHGetStockIconInfo
    // names the document icon for every kind, where Windows names each kind's own) holds 256, 48,
    // 32 and 16; every size of SIZES comes out, the others resized from the largest.
    EXPECT_EQ(held, " 256 48 32 16");
    const std::vector<Image> all = icon_images::system_icon(os::StockIcon::folder);
    ASSERT_EQ(all.size(), icon_images::SIZES.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].width(), icon_images::SIZES[i]);

    // The drives' kinds are there too.
    for (const os::StockIcon kind : {os::StockIcon::drive_removable, os::StockIcon::drive_fixed,
                                     os::StockIcon::drive_cd, os::StockIcon::drive_network})
        EXPECT_FALSE(os::stock_icon_images(kind, {32}).empty()) << static_cast<int>(kind);
}

TEST(ColouredFolder, TheCommandLineInstallsItAndWindowsDrawsEverySizeOfIt) {
    const std::string folder = windows_suite::env("BRISVALE_FIXED_DRIVE") + ":\\Coloured Folder";
    os::remove_tree(folder);
    os::create_folders(folder);
    const os::ToolResult r = os::run_tool(windows_suite::through_host(BRISVALE_CLI_EXE),
                                          {"folder", "colour", folder, "Purple"}, 60.0);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(winsvc::normalise_line_ends(r.out).find("✅ FOLDER ICON APPLIED SUCCESSFULLY!\n"),
              std::string::npos)
        << r.out;

    // The stored icon's entries are Wine's folder sizes recoloured, made here the same way.
    const auto [icon, status] = folder_icons::get_folder_icon_status(folder);
    ASSERT_TRUE(icon) << status;
    const std::vector<Image> expected = icon_images::coloured_icon(
        icon_images::system_icon(os::StockIcon::folder), icon_images::parse_colour("purple"));
    EXPECT_EQ(icon_images::decode_ico_entries(os::read_file(*icon)), expected);
    const icon_images::OkLab purple = icon_images::to_oklab(icon_images::parse_colour("purple"));
    for (const int side : {16, 20, 32, 48, 256}) {
        SCOPED_TRACE(side);
        const Image loaded = windows_suite::loaded_at(*icon, side);
        ASSERT_EQ(loaded.width(), side);
        const std::size_t i = std::find(icon_images::SIZES.begin(), icon_images::SIZES.end(), side) -
                              icon_images::SIZES.begin();
        EXPECT_LE(icon_images::test::premultiplied_difference(loaded, expected[i]), 1);
        // Drawn purple: its coloured pixels have the colour's hue.
        int coloured = 0, off = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const icon_images::Rgba p = loaded.at(x, y);
                if (p.a < 255 || chroma(p) < 0.06f) continue;
                ++coloured;
                const icon_images::OkLab lab = icon_images::to_oklab({p.r, p.g, p.b});
                double gap = std::abs(std::atan2(lab.b, lab.a) - std::atan2(purple.b, purple.a)) * 180 /
                             std::numbers::pi;
                off += std::min(gap, 360 - gap) > 6;
            }
        EXPECT_GT(coloured, side * side / 5);
        EXPECT_EQ(off, 0);
    }
    os::remove_tree(folder);
}

}  // namespace
