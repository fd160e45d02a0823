/*
 * Packs one picture into an icns byte string, and recognises byte strings with that same layout.
 * Both directions walk ICNS_ENTRIES in order, so changing that table changes what is written and
 * what is accepted together. The check reads lengths, types and PNG headers but decodes no pixels.
 */
#include "icon_images/icns.h"

#include <algorithm>
#include <map>
#include <vector>

#include "icon_images/ico.h"
#include "icon_images/picture.h"

namespace icon_images {
namespace {

constexpr std::size_t header_size = 8;
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

void put_u32_be(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
}

std::uint32_t u32_be(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

}  // namespace

std::string encode_icns(ImageView picture) {
    std::vector<int> sides;
    // Keeps each side once, in order of first appearance: 256, 128, 64, 32, 16. Eight entries thus
    // need five resizes and five PNGs.
    for (const IcnsEntry& entry : ICNS_ENTRIES)
        if (std::find(sides.begin(), sides.end(), entry.side) == sides.end()) sides.push_back(entry.side);
    const std::vector<Image> images = square_sizes(picture, sides);
    std::map<int, std::string> pngs;
    for (const Image& image : images) pngs[image.width()] = png_bytes(image);

    std::string body;
    for (const IcnsEntry& entry : ICNS_ENTRIES) {
        const std::string& png = pngs.at(entry.side);
        body += entry.type;
        // The length counts its own 8-byte header: a 100-byte PNG is recorded as 108.
        put_u32_be(body, std::uint32_t(header_size + png.size()));
        body += png;
    }
    std::string out = "icns";
    put_u32_be(out, std::uint32_t(header_size + body.size()));
    return out + body;
}

bool is_encoded_icns(std::string_view file) {
    // The size test comes first because u32_be checks no bounds itself.
    if (file.size() < header_size || file.size() > MAX_ICNS_FILE || !file.starts_with("icns") ||
        u32_be(file, 4) != file.size())
        return false;
    std::map<int, std::string_view> by_side;
    std::size_t at = header_size;
    for (const IcnsEntry& entry : ICNS_ENTRIES) {
        if (file.size() - at < header_size || file.substr(at, 4) != entry.type) return false;
        const std::uint32_t length = u32_be(file, at + 4);
        // A length under 8 would wrap the subtraction below; one past the end would push `at`
        // beyond the file and wrap the next round's `file.size() - at`.
        if (length < header_size || length > file.size() - at) return false;
        const std::string_view data = file.substr(at + header_size, length - header_size);
        // The PNG's IHDR: its width and height at bytes 16 and 20.
        if (data.size() < 24 || !data.starts_with(png_signature) ||
            u32_be(data, 16) != std::uint32_t(entry.side) || u32_be(data, 20) != std::uint32_t(entry.side))
            return false;
        if (const auto twin = by_side.find(entry.side); twin != by_side.end() && twin->second != data)
            return false;
        by_side.emplace(entry.side, data);
        at += length;
    }
    // Bytes left after the last entry also refuse the file.
    return at == file.size();
}

}  // namespace icon_images
