// Helpers shared by the icon image tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "icon_images/image.h"
#include "icon_images/picture.h"

namespace codec {
inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << '(' << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ')';
}
}  // namespace codec

namespace icon_images::test {

// The bytes of a file under tests/native/icon_images/data.
inline std::string data_file(const std::string& name) {
    std::ifstream in(std::string(ICON_IMAGES_TEST_DATA) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing test data " + name);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline Image data_picture(const std::string& name) {
    return decode_picture(data_file(name));
}

// A picture whose every pixel differs from its neighbours, alpha included.
inline Image varied(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at(x, y) = {std::uint8_t(x * 7 + y), std::uint8_t(y * 5 + 3 * x), std::uint8_t(x * y),
                              std::uint8_t(128 + (x * 3 + y * 11) % 128)};
    return image;
}

// Whether every pixel in the rectangle [x0, x1) × [y0, y1) passes.
inline bool all_in(const Image& image, int x0, int y0, int x1, int y1,
                   const std::function<bool(Rgba)>& pass) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!pass(image.at(x, y))) return false;
    return true;
}

inline bool all_in(const Image& image, int x0, int y0, int x1, int y1, Rgba colour) {
    return all_in(image, x0, y0, x1, y1, [&](Rgba p) { return p == colour; });
}

// The largest difference of two pictures in any premultiplied channel: the colour of a transparent
// pixel is not part of a picture.
inline int premultiplied_difference(const Image& a, const Image& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            Rgba p = a.at(x, y), q = b.at(x, y);
            auto channel = [](int c, int alpha) { return (c * alpha + 127) / 255; };
            for (auto [c1, c2] : {std::pair{p.r, q.r}, {p.g, q.g}, {p.b, q.b}})
                worst = std::max(worst, std::abs(channel(c1, p.a) - channel(c2, q.a)));
            worst = std::max(worst, std::abs(p.a - q.a));
        }
    return worst;
}

}  // namespace icon_images::test
