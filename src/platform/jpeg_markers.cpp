#include "platform/jpeg_markers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace codec {
namespace {

bool is_frame_header(unsigned marker) {  // SOF0 to SOF15, less DHT, JPG and DAC
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Past a scan's entropy-coded data, or stray bytes: to the next 0xFF that is neither a stuffed zero
// nor a restart.
std::size_t after_entropy_data(std::string_view bytes, std::size_t at) {
    for (;;) {
        const void* ff = std::memchr(bytes.data() + at, 0xff, bytes.size() - at);
        if (!ff) return bytes.size();
        at = static_cast<const char*>(ff) - bytes.data();
        if (at + 1 >= bytes.size()) return bytes.size();
        const auto next = static_cast<unsigned char>(bytes[at + 1]);
        if (next != 0 && next != 0xff && !(next >= 0xd0 && next <= 0xd7)) return at;
        at += next == 0xff ? 1 : 2;
    }
}

}  // namespace

std::optional<std::string> jpeg_marker_fault(std::string_view bytes) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    auto u16 = [&](std::size_t at) { return unsigned(byte(at) << 8 | byte(at + 1)); };
    std::vector<unsigned> components;  // the frame's component ids
    std::vector<bool> given;           // whether a scan gave each its DC coefficients
    bool lossless = false;             // whose scans' first field is a predictor, not a coefficient
    for (std::size_t at = 2; at + 4 <= bytes.size();) {
        if (byte(at) != 0xff) {  // stray bytes, which decoders pass over to the next marker
            at = after_entropy_data(bytes, at);
            continue;
        }
        const unsigned marker = byte(at + 1);
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xd9) break;  // the end
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no segment
            at += 2;
            continue;
        }
        const std::size_t length = u16(at + 2), data = at + 4;
        if (length < 2 || length > bytes.size() - at - 2) return std::nullopt;
        if (is_frame_header(marker) && length >= 8) {
            const std::uint64_t height = u16(data + 1), width = u16(data + 3);
            if ((width + 7) / 8 * ((height + 7) / 8) > 8 * std::uint64_t(bytes.size())) return "the data ends early";
            for (std::size_t c = 0; c < byte(data + 5) && 8 + 3 * c + 3 <= length + 2; ++c)
                components.push_back(byte(data + 6 + 3 * c));
            given.assign(components.size(), false);
            lossless = (marker & 3) == 3;  // SOF3, SOF7, SOF11, SOF15
        }
        at += 2 + length;
        if (marker == 0xda && length >= 3) {  // a scan: its components, then its first coefficient
            const unsigned count = byte(data);
            if (6 + 2 * std::size_t(count) <= length && (lossless || byte(data + 1 + 2 * count) == 0))
                for (unsigned i = 0; i < count; ++i)
                    for (std::size_t c = 0; c < components.size(); ++c)
                        if (components[c] == byte(data + 1 + 2 * i)) given[c] = true;
            // Once every component has had its DC scan (usually the first scan gives all) nothing
            // further is looked at: the entropy-coded data is most of the file.
            if (!components.empty() && std::find(given.begin(), given.end(), false) == given.end())
                return std::nullopt;
            at = after_entropy_data(bytes, at);
        }
    }
    if (components.empty()) return std::nullopt;  // no frame: the decoder says so
    for (std::size_t c = 0; c < given.size(); ++c)
        if (!given[c]) return "the scans leave component " + std::to_string(c + 1) + " out";
    return std::nullopt;
}

}  // namespace codec
