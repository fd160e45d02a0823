/*
 * Finds the orientation by walking the first directory of the TIFF data in an APP1 segment. The
 * signature is cut off first, because TIFF offsets count from the byte-order mark. Fields are read
 * through one bounds-checked reader that knows the byte order, and a failed read ends the search
 * with 1, the value for a picture shown as stored.
 */
#include "platform/native/exif.h"

#include <cstdint>

namespace codec::native {
namespace {

// Bounds-checked fields of TIFF data; a read past the end gives nothing, offsets taken from the
// data are 64-bit so that adding to them cannot wrap.
class TiffFields {
public:
    TiffFields(std::string_view bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}

    bool u16(std::uint64_t at, std::uint32_t& value) const { return field(at, 2, value); }
    bool u32(std::uint64_t at, std::uint32_t& value) const { return field(at, 4, value); }

private:
    bool field(std::uint64_t at, int count, std::uint32_t& value) const {
        // Testing the offset first keeps the subtraction from wrapping below zero.
        if (at > bytes_.size() || bytes_.size() - at < std::uint64_t(count)) return false;
        value = 0;
        for (int i = 0; i < count; ++i) {
            // The most significant byte is taken first: little-endian 12 01 is read from its
            // second byte, giving 0x0112.
            auto byte = std::uint8_t(bytes_[at + (big_endian_ ? i : count - 1 - i)]);
            value = value << 8 | byte;
        }
        return true;
    }

    std::string_view bytes_;
    bool big_endian_;
};

constexpr std::uint32_t orientation_tag = 0x0112, short_type = 3;

}  // namespace

int exif_orientation(std::string_view app1) noexcept {
    if (!app1.starts_with(exif_signature)) return 1;
    const std::string_view tiff = app1.substr(exif_signature.size());
    const std::string_view order = tiff.substr(0, 2);
    if (order != "II" && order != "MM") return 1;
    const TiffFields fields(tiff, order == "MM");

    std::uint32_t magic = 0, ifd = 0, count = 0;
    if (!fields.u16(2, magic) || magic != 42 || !fields.u32(4, ifd) || !fields.u16(ifd, count)) return 1;
    // Entries of 12 bytes follow the two-byte count: with ifd 8 and count 2 they start at 10 and
    // 22, and end is 34.
    for (std::uint64_t entry = ifd + std::uint64_t{2}, end = entry + std::uint64_t{12} * count; entry < end;
         entry += 12) {
        std::uint32_t tag = 0, type = 0, values = 0, value = 0;
        if (!fields.u16(entry, tag) || !fields.u16(entry + 2, type) || !fields.u32(entry + 4, values) ||
            !fields.u16(entry + 8, value))
            return 1;
        if (tag != orientation_tag) continue;
        // One SHORT, held in the entry itself.
        return type == short_type && values == 1 && value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

}  // namespace codec::native
