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

// The data through a window of 64 KiB that moves as the walk goes on: a file is never read whole.
class Bytes {
public:
    explicit Bytes(Source& source) : source_(source), size_(source.size()) {}
    std::uint64_t size() const { return size_; }

    unsigned char at(std::uint64_t offset) {
        if (offset < start_ || offset - start_ >= filled_) load(offset);
        return offset - start_ < filled_ ? window_[offset - start_] : 0;
    }

    // Where the next 0xFF is from `offset` on; size() when there is none.
    std::uint64_t next_ff(std::uint64_t offset) {
        while (offset < size_) {
            if (offset < start_ || offset - start_ >= filled_) load(offset);
            const unsigned char* from = window_.data() + (offset - start_);
            const void* ff = std::memchr(from, 0xff, filled_ - (offset - start_));
            if (ff) return offset + (static_cast<const unsigned char*>(ff) - from);
            offset = start_ + filled_;
        }
        return size_;
    }

private:
    void load(std::uint64_t offset) {
        start_ = offset;
        filled_ = offset < size_ ? source_.read(offset, window_.data(), window_.size()) : 0;
        // A file that has shrunk ends where its bytes do.
        if (offset < size_ && filled_ < std::min<std::uint64_t>(window_.size(), size_ - offset))
            size_ = offset + filled_;
    }

    Source& source_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    std::vector<unsigned char> window_ = std::vector<unsigned char>(64 * 1024);
};

// Past a scan's entropy-coded data, or stray bytes: to the next 0xFF that is neither a stuffed zero
// nor a restart.
std::uint64_t after_entropy_data(Bytes& bytes, std::uint64_t at) {
    for (;;) {
        at = bytes.next_ff(at);
        if (at + 1 >= bytes.size()) return bytes.size();
        const unsigned next = bytes.at(at + 1);
        if (next != 0 && next != 0xff && !(next >= 0xd0 && next <= 0xd7)) return at;
        at += next == 0xff ? 1 : 2;
    }
}

}  // namespace

std::optional<std::string> jpeg_marker_fault(Source& source) {
    Bytes bytes(source);
    auto byte = [&](std::uint64_t at) { return bytes.at(at); };
    auto u16 = [&](std::uint64_t at) { return unsigned(byte(at) << 8 | byte(at + 1)); };
    std::vector<unsigned> components;  // the frame's component ids
    std::vector<bool> given;           // whether a scan gave each its DC coefficients
    bool lossless = false;             // whose scans' first field is a predictor, not a coefficient
    for (std::uint64_t at = 2; at + 4 <= bytes.size();) {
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
        const std::uint64_t length = u16(at + 2), data = at + 4;
        if (length < 2 || length > bytes.size() - at - 2) return std::nullopt;
        if (is_frame_header(marker) && length >= 8) {
            const std::uint64_t height = u16(data + 1), width = u16(data + 3);
            if ((width + 7) / 8 * ((height + 7) / 8) > 8 * std::uint64_t(bytes.size())) return "the data ends early";
            for (std::uint64_t c = 0; c < byte(data + 5) && 8 + 3 * c + 3 <= length + 2; ++c)
                components.push_back(byte(data + 6 + 3 * c));
            given.assign(components.size(), false);
            lossless = (marker & 3) == 3;  // SOF3, SOF7, SOF11, SOF15
        }
        at += 2 + length;
        if (marker == 0xda && length >= 3) {  // a scan: its components, then its first coefficient
            const unsigned count = byte(data);
            if (6 + 2 * std::uint64_t(count) <= length && (lossless || byte(data + 1 + 2 * count) == 0))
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
