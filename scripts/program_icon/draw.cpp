// Draws Brisvale's program icon and writes it with our own icon writer, at every size it writes:
// a folder in the folder mode's colour and a drive in the drive mode's, on the theme's background.
//
//   draw OUT.ico
#include <cstdio>
#include <fstream>
#include <iostream>

#include "icon_images/compose.h"
#include "icon_images/ico.h"

using icon_images::Image;
using icon_images::Rgba;

namespace {

constexpr Rgba BG{0x1e, 0x1e, 0x2e, 255};
constexpr Rgba SURFACE{0x31, 0x32, 0x44, 255};
constexpr Rgba PURPLE{0xcb, 0xa6, 0xf7, 255};
constexpr Rgba PURPLE_DARK{0xa6, 0x85, 0xd4, 255};
constexpr Rgba TEAL{0x94, 0xe2, 0xd5, 255};
constexpr Rgba GREEN{0xa6, 0xe3, 0xa1, 255};
constexpr Rgba OVERLAY{0x45, 0x47, 0x5a, 255};

// A rectangle with rounded corners of radius r, corners inclusive.
void rounded(Image& image, int x0, int y0, int x1, int y1, int r, Rgba c) {
    icon_images::fill_rectangle(image, x0 + r, y0, x1 - r, y1, c);
    icon_images::fill_rectangle(image, x0, y0 + r, x1, y1 - r, c);
    icon_images::fill_ellipse(image, x0, y0, x0 + 2 * r, y0 + 2 * r, c);
    icon_images::fill_ellipse(image, x1 - 2 * r, y0, x1, y0 + 2 * r, c);
    icon_images::fill_ellipse(image, x0, y1 - 2 * r, x0 + 2 * r, y1, c);
    icon_images::fill_ellipse(image, x1 - 2 * r, y1 - 2 * r, x1, y1, c);
}

Image draw() {
    Image image(256, 256, Rgba{0, 0, 0, 0});
    rounded(image, 8, 8, 247, 247, 40, BG);
    // The folder: its tab, then its body.
    rounded(image, 36, 52, 120, 100, 14, PURPLE_DARK);
    rounded(image, 36, 72, 200, 178, 16, PURPLE);
    // The drive, in front of the folder's lower right.
    rounded(image, 92, 150, 228, 222, 16, SURFACE);
    rounded(image, 100, 158, 220, 214, 12, TEAL);
    icon_images::fill_rectangle(image, 116, 182, 176, 190, OVERLAY);
    icon_images::fill_ellipse(image, 192, 176, 206, 190, GREEN);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: draw OUT.ico\n";
        return 2;
    }
    const std::string bytes = icon_images::encode_ico(draw());
    std::ofstream(argv[1], std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu bytes\n", argv[1], bytes.size());
    return 0;
}
