// The icon files we write, as Windows' own icon loader reads them: at every size Windows draws,
// the entry made for that size, not another one shrunk.
#include <gtest/gtest.h>

#include "icon_images/ico.h"
#include "icon_images/resample.h"
#include "icon_images/test_images.h"
#include "platform/os.h"
#include "loaded_icon.h"
#include "suite_support.h"

namespace {

using icon_images::Image;
using windows_suite::loaded_at;
namespace test = icon_images::test;

class IconFiles : public testing::Test {
protected:
    void SetUp() override { os::create_folders(folder); }
    void TearDown() override { os::remove_tree(folder); }
    const std::string folder = windows_suite::env("BRISVALE_FIXED_DRIVE") + ":\\icons";
};

TEST_F(IconFiles, WindowsDrawsEachSizeFromItsOwnEntry) {
    // A busy picture: any entry shrunk to another size differs from the one made for that size.
    const Image picture = test::varied(300, 200);
    const std::string path = folder + "\\nine.ico";
    icon_images::image_to_ico(picture, path);
    for (int side : icon_images::SIZES) {
        SCOPED_TRACE(side);
        const Image loaded = loaded_at(path, side);
        ASSERT_EQ(loaded.width(), side);
        ASSERT_EQ(loaded.height(), side);
        EXPECT_LE(test::premultiplied_difference(loaded, icon_images::resize(picture, side, side)), 1)
            << "at " << side;
    }

    // The check tells an entry from a neighbour shrunk: with the 40 entry's directory record made
    // a second 48 one, the file drawn at 40 is not the 40 entry.
    std::string file = os::read_file(path);
    const std::size_t at = 6 + 16 * 4;  // the directory's fifth record, 40
    ASSERT_EQ(std::uint8_t(file[at]), 40);
    ASSERT_EQ(std::uint8_t(file[at - 16]), 48);
    file.replace(at, 16, file.substr(at - 16, 16));
    const std::string without_40 = folder + "\\without_40.ico";
    os::write_file(without_40, file);
    EXPECT_GT(test::premultiplied_difference(loaded_at(without_40, 40), icon_images::resize(picture, 40, 40)), 1);
}

}  // namespace
