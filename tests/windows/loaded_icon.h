// An icon file as Windows' own icon loader reads it.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "icon_images/image.h"
#include "platform/win32/text.h"

namespace windows_suite {

// The colour image of the icon that LoadImageW makes from the file at side × side, straight
// alpha as the entry holds it.
inline icon_images::Image loaded_at(const std::string& path, int side) {
    HICON icon = static_cast<HICON>(
        LoadImageW(nullptr, os::win32::widen(path).c_str(), IMAGE_ICON, side, side, LR_LOADFROMFILE));
    if (!icon)
        throw std::runtime_error("LoadImageW at " + std::to_string(side) + " failed: error " +
                                 std::to_string(GetLastError()));
    // GetIconInfo hands out its own copies of the colour and mask bitmaps, so the icon can be
    // destroyed at once, but both copies must be deleted here.
    ICONINFO info{};
    const bool got = GetIconInfo(icon, &info);
    DestroyIcon(icon);
    if (!got) throw std::runtime_error("GetIconInfo failed");
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    icon_images::Image image(bitmap.bmWidth, bitmap.bmHeight);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = bitmap.bmWidth;
    header.bmiHeader.biHeight = -bitmap.bmHeight;  // top-down
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a row is a whole number of DWORDs, so no padding is needed: 48 × 48 takes 9216
    // bytes.
    std::vector<std::uint8_t> bgra(std::size_t(bitmap.bmWidth) * bitmap.bmHeight * 4);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, bgra.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Checked only after the DC and both bitmaps are released, so that this throw leaks none of
    // them.
    if (rows != bitmap.bmHeight) throw std::runtime_error("GetDIBits failed");
    // GDI stores blue first, so bytes 2 and 0 swap. With width 48, i = 50 is x 2, y 1, from bytes
    // 200 to 203.
    for (int i = 0; i < image.width() * image.height(); ++i)
        image.at(i % image.width(), i / image.width()) = {bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i],
                                                          bgra[4 * i + 3]};
    return image;
}

}  // namespace windows_suite
