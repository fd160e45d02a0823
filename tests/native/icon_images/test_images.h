// Helpers shared by the icon image tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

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

// The same resampling done plainly in double precision, rounded once at the end: the
// reference that the resampler is held to, within one level.
inline Image exact_resize(const Image& source, int width, int height) {
    struct Tap {
        int at;
        double weight;
    };
    auto taps = [](int in, int out) {
        std::vector<std::vector<Tap>> all(out);
        double scale = double(in) / out, widen = std::max(scale, 1.0), support = 3 * widen;
        auto sinc = [](double x) {
            return x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        };
        for (int i = 0; i < out; ++i) {
            double centre = (i + 0.5) * scale, sum = 0;
            for (int j = std::max(0, int(centre - support) - 1); j < std::min(in, int(centre + support) + 1);
                 ++j)
                if (double x = (j + 0.5 - centre) / widen; std::abs(x) < 3) {
                    all[i].push_back({j, sinc(x) * sinc(x / 3)});
                    sum += all[i].back().weight;
                }
            for (Tap& tap : all[i]) tap.weight /= sum;
        }
        return all;
    };
    auto across = taps(source.width(), width), down = taps(source.height(), height);
    // Premultiplied: colours scaled by alpha / 255.
    std::vector<std::array<double, 4>> rows(std::size_t(source.height()) * width);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < width; ++x)
            for (auto [at, w] : across[x]) {
                Rgba p = source.at(at, y);
                std::array<double, 4>& sum = rows[std::size_t(y) * width + x];
                for (int c = 0; c < 3; ++c) sum[c] += w * (&p.r)[c] * p.a / 255;
                sum[3] += w * p.a;
            }
    Image result(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::array<double, 4> sum{};
            for (auto [at, w] : down[y])
                for (int c = 0; c < 4; ++c) sum[c] += w * rows[std::size_t(at) * width + x][c];
            auto byte = [](double v) { return std::uint8_t(std::clamp(std::round(v), 0.0, 255.0)); };
            if (byte(sum[3]) == 0) continue;
            result.at(x, y) = {byte(sum[0] * 255 / sum[3]), byte(sum[1] * 255 / sum[3]),
                               byte(sum[2] * 255 / sum[3]), byte(sum[3])};
        }
    return result;
}

// An APP1 segment's contents as make_orientations.py writes them, big-endian: the signature (0), the
// byte order (6), 42 (8), the offset of IFD0 (10), its one entry (14): tag (16), type (18), count
// (20) and value (24); the next IFD (28).
inline std::string exif(std::uint16_t orientation) {
    std::string out("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
    return out + char(orientation >> 8) + char(orientation) + std::string(6, '\0');
}

// A JPEG file's bytes with an Exif segment of that orientation after its start of image.
inline std::string with_orientation(std::string jpeg, std::uint16_t orientation) {
    const std::string contents = exif(orientation);
    const std::size_t length = contents.size() + 2;
    return jpeg.insert(2, "\xff\xe1" + std::string{char(length >> 8), char(length)} + contents);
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
