// The icon files we write, as Windows' own icon loader reads them: at every size Windows draws,
// the entry made for that size, not another one shrunk.
#include <gtest/gtest.h>

#include "icon_images/ico.h"
#include "icon_images/resample.h"
#include "icon_images/test_images.h"
#include "platform/os.h"
#include "suite_support.h"

namespace {

using icon_images::Image;
namespace test = icon_images::test;

// The colour image of the icon that LoadImageW makes from the file at side × side, straight
// alpha as the entry holds it.
Image loaded_at(const std::string& path, int side) {
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, os::win32::widen(path).c_str(), IMAGE_ICON, side,
                                               side, LR_LOADFROMFILE));
    if (!icon)
        throw std::runtime_error("LoadImageW at " + std::to_string(side) + " failed: error " +
                                 std::to_string(GetLastError()));
    ICONINFO info{};
    const bool got = GetIconInfo(icon, &info);
    DestroyIcon(icon);
    if (!got) throw std::runtime_error("GetIconInfo failed");
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    Image image(bitmap.bmWidth, bitmap.bmHeight);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = bitmap.bmWidth;
    header.bmiHeader.biHeight = -bitmap.bmHeight;  // top-down
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(std::size_t(bitmap.bmWidth) * bitmap.bmHeight * 4);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, bgra.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != bitmap.bmHeight) throw std::runtime_error("GetDIBits failed");
    for (int i = 0; i < image.width() * image.height(); ++i)
        image.at(i % image.width(), i / image.width()) = {bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i],
                                                          bgra[4 * i + 3]};
    return image;
}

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
