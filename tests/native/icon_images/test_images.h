// Helpers shared by the icon image tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>

#include "icon_images/image.h"
#include "icon_images/picture.h"
#include "platform/codec.h"
#include "platform/os.h"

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

// The data of a file on a drive that goes away once half of it has been read.
class VanishingSource final : public codec::Source {
public:
    explicit VanishingSource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t read(std::uint64_t offset, void* into, std::size_t count) override {
        if (offset + count > bytes_.size() / 2) throw os::Error("ReadFile: The device is not ready.", 21);
        return codec::BytesSource(bytes_).read(offset, into, count);
    }

private:
    std::string_view bytes_;
};

// Decodes each of the pictures under formats/ from a VanishingSource: whichever library reads the
// data, the source's own failure must reach the caller as it is.
inline void expect_read_failure_passed_on(std::initializer_list<const char*> fixtures) {
    for (const char* fixture : fixtures) {
        const std::string bytes = data_file(std::string("formats/") + fixture);
        VanishingSource source(bytes);
        try {
            codec::decode(source);
            ADD_FAILURE() << fixture << " decoded";
        } catch (const os::Error& e) {
            EXPECT_EQ(e.code(), 21u) << fixture;
        } catch (const std::exception& e) {
            ADD_FAILURE() << fixture << ": " << e.what();
        }
    }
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

// Whether a decoded orientation fixture (data/orientation/{1..8}.jpg or .tif, see
// make_orientations.py) shows the upright picture: 3 × 2 colours, red, green, blue and white in the
// corners, a pixel each in a TIFF file and an 8 × 8 block each in a JPEG file, which is lossy.
inline void expect_upright(const Image& picture, const std::string& fixture) {
    SCOPED_TRACE(fixture);
    const bool jpeg = fixture.ends_with(".jpg");
    const int block = jpeg ? 8 : 1, tolerance = jpeg ? 16 : 0;
    ASSERT_EQ(picture.width(), 3 * block);
    ASSERT_EQ(picture.height(), 2 * block);
    const int right = picture.width() - 1, bottom = picture.height() - 1;
    const struct {
        int x, y;
        Rgba colour;
    } corners[] = {{0, 0, {255, 0, 0, 255}},
                   {right, 0, {0, 255, 0, 255}},
                   {0, bottom, {0, 0, 255, 255}},
                   {right, bottom, {255, 255, 255, 255}}};
    for (const auto& c : corners) {
        const Rgba p = picture.at(c.x, c.y);
        const int difference = std::max({std::abs(p.r - c.colour.r), std::abs(p.g - c.colour.g),
                                         std::abs(p.b - c.colour.b), std::abs(p.a - c.colour.a)});
        EXPECT_LE(difference, tolerance) << "(" << c.x << ", " << c.y << ") is " << p;
    }
}

}  // namespace icon_images::test
