// Little-endian fields of the icon and bitmap formats: bounds-checked reads, and writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codec.h"

namespace icon_images {

// A reader over the first part of a file was asked for bytes past that part, which the file has:
// read the file at least as far as `end` and decode again. No std::exception, so that a decoder
// that tries one entry after another never takes it for a failure of the data.
struct MoreBytesNeeded {
    std::uint64_t end;
};

// Reads from untrusted bytes. Every read is checked against the end; one past it fails as the
// format's "truncated or corrupt" DecodeError. Offsets are 64-bit so that offset + count, both
// taken from a file, cannot wrap.
class ByteReader {
public:
    ByteReader(std::string_view bytes, const char* format) : ByteReader(bytes, format, bytes.size()) {}
    // Over the first part of a file of `file_size` bytes: what lies past that part, but in the file,
    // is asked for with MoreBytesNeeded.
    ByteReader(std::string_view first_part, const char* format, std::uint64_t file_size)
        : bytes_(first_part), size_(std::max<std::uint64_t>(file_size, first_part.size())), format_(format) {}

    std::uint64_t size() const { return size_; }
    bool fits(std::uint64_t offset, std::uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
    std::string_view slice(std::uint64_t offset, std::uint64_t count) const {
        if (!fits(offset, count)) fail("the data ends early");
        if (offset + count > bytes_.size()) throw MoreBytesNeeded{offset + count};
        return bytes_.substr(offset, count);
    }
    std::uint8_t u8(std::uint64_t at) const { return std::uint8_t(slice(at, 1)[0]); }
    std::uint16_t u16(std::uint64_t at) const { return std::uint16_t(field(at, 2)); }
    std::uint32_t u32(std::uint64_t at) const { return std::uint32_t(field(at, 4)); }
    std::int32_t i32(std::uint64_t at) const { return std::int32_t(u32(at)); }

    [[noreturn]] void fail(const std::string& detail) const { codec::fail_corrupt(format_, detail); }

private:
    std::uint64_t field(std::uint64_t at, int count) const {
        std::string_view bytes = slice(at, count);
        std::uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = value << 8 | std::uint8_t(bytes[i]);
        return value;
    }

    std::string_view bytes_;
    std::uint64_t size_;
    const char* format_;
};

inline void put_u16(std::string& out, std::uint16_t value) {
    out += char(value & 0xff);
    out += char(value >> 8);
}

inline void put_u32(std::string& out, std::uint32_t value) {
    put_u16(out, std::uint16_t(value & 0xffff));
    put_u16(out, std::uint16_t(value >> 16));
}

}  // namespace icon_images
