// The shell's stock icons, read at each size from the file the shell names for them.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <algorithm>

#include "platform/os.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"

namespace os {
namespace {

// RT_GROUP_ICON, which windows.h spells for the ANSI calls in a build without UNICODE.
const LPCWSTR group_icon = MAKEINTRESOURCEW(14);

// The sides of the icon's own images, read from its icon group in the file; empty when the group
// cannot be read (a file that is no module, say), and then every size is asked for and Windows
// gives what it has at that size.
std::vector<int> own_sizes(const std::wstring& file, int index) {
    std::vector<int> sides;
    HMODULE module =
        LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return sides;
    // A negative index is a resource id; any other counts the module's icon groups in their order.
    LPCWSTR name = nullptr;
    struct Search {
        int left;
        LPCWSTR found;
        std::wstring copy;
    } search{index, nullptr, {}};
    if (index < 0) {
        name = MAKEINTRESOURCEW(-index);
    } else {
        EnumResourceNamesW(
            module, group_icon,
            [](HMODULE, LPCWSTR, LPWSTR group, LONG_PTR param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                if (s->left-- > 0) return TRUE;
                if (IS_INTRESOURCE(group)) {
                    s->found = group;
                } else {
                    s->copy = group;
                    s->found = s->copy.c_str();
                }
                return FALSE;
            },
            reinterpret_cast<LONG_PTR>(&search));
        name = search.found;
    }
    if (name) {
        if (HRSRC resource = FindResourceW(module, name, group_icon)) {
            const DWORD size = SizeofResource(module, resource);
            HGLOBAL loaded = LoadResource(module, resource);
            const auto* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
            // GRPICONDIR: reserved, type, count; then 14-byte entries that begin with width, height.
            if (bytes && size >= 6) {
                const int count = bytes[4] | bytes[5] << 8;
                for (int i = 0; i < count && 6 + 14 * (i + 1) <= int(size); ++i) {
                    const int width = bytes[6 + 14 * i], height = bytes[7 + 14 * i];
                    if (width == height) sides.push_back(width == 0 ? 256 : width);
                }
            }
        }
    }
    FreeLibrary(module);
    return sides;
}

// The icon's pixels as stored, top row first; absent when they cannot be read.
std::optional<codec::Picture> pixels_of(HICON icon, int size) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return std::nullopt;
    std::optional<codec::Picture> picture;
    HDC screen = GetDC(nullptr);
    // Both bitmaps as 32-bit top-down rows: the colour one with its alpha, the mask black where
    // the icon shows.
    const auto read = [&](HBITMAP bitmap, std::vector<RGBQUAD>& into) {
        BITMAP header{};
        if (!bitmap || !GetObjectW(bitmap, sizeof header, &header) || header.bmWidth != size ||
            header.bmHeight != size)
            return false;
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = size;
        bmi.bmiHeader.biHeight = -size;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        into.resize(std::size_t(size) * size);
        return GetDIBits(screen, bitmap, 0, size, into.data(), &bmi, DIB_RGB_COLORS) == size;
    };
    std::vector<RGBQUAD> colour, mask;
    if (read(info.hbmColor, colour)) {
        const bool has_alpha =
            std::any_of(colour.begin(), colour.end(), [](const RGBQUAD& q) { return q.rgbReserved != 0; });
        if (has_alpha || read(info.hbmMask, mask)) {
            picture.emplace();
            picture->width = picture->height = size;
            picture->pixels.resize(colour.size());
            for (std::size_t i = 0; i < colour.size(); ++i) {
                const RGBQUAD& q = colour[i];
                const BYTE alpha = has_alpha ? q.rgbReserved : (mask[i].rgbRed ? 0 : 255);
                picture->pixels[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, alpha};
            }
        }
    }
    ReleaseDC(nullptr, screen);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return picture;
}

}  // namespace

std::vector<StockIconImage> stock_icon_images(StockIcon kind, const std::vector<int>& sizes) {
    SHSTOCKICONINFO location{};
    location.cbSize = sizeof location;
    const HRESULT result =
        SHGetStockIconInfo(static_cast<SHSTOCKICONID>(static_cast<int>(kind)), SHGSI_ICONLOCATION, &location);
    if (FAILED(result)) win32::fail_code("SHGetStockIconInfo", HRESULT_CODE(result));
    const std::wstring file = location.szPath;
    // Wine 8 names shell32's first icon (the document, -1) for every kind. shell32 numbers its
    // classic icons one after the stock ids (the folder is 4, the fixed drive 9), as Windows'
    // does, so that is where the kind's own icon is; Windows itself names it.
    if (location.iIcon == -1 && file.size() >= 11 &&
        _wcsicmp(file.c_str() + file.size() - 11, L"shell32.dll") == 0)
        location.iIcon = -(static_cast<int>(kind) + 1);
    const std::vector<int> own = own_sizes(file, location.iIcon);
    std::vector<StockIconImage> images;
    for (const int size : sizes) {
        if (!own.empty() && std::find(own.begin(), own.end(), size) == own.end()) continue;
        HICON icon = nullptr;
        UINT id = 0;
        const UINT got =
            PrivateExtractIconsW(file.c_str(), location.iIcon, size, size, &icon, &id, 1, LR_DEFAULTCOLOR);
        if (got == 0 || got == UINT(-1) || !icon) continue;
        std::optional<codec::Picture> picture = pixels_of(icon, size);
        DestroyIcon(icon);
        if (picture) images.push_back({size, std::move(*picture)});
    }
    if (images.empty())
        throw Error("Cannot read the stock icon in '" + win32::narrow(file) + "," +
                        std::to_string(location.iIcon) + "'",
                    0);
    return images;
}

}  // namespace os
