// A picture file open for reading, as the decoders read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codec.h"
#include "platform/os.h"

namespace icon_images {

// A picture file open for reading: an ordinary file on a disk, never a device, whose reads may wait
// for ever (a serial port), nor a folder. Read through a buffer of its own, as decoders ask for a
// few bytes at a time.
class PictureFile final : public codec::Source {
public:
    // PictureError for a device or a folder; os::Error when the file cannot be opened.
    explicit PictureFile(const std::string& path);
    ~PictureFile() override;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    std::uint64_t size() const override { return size_; }
    std::size_t read(std::uint64_t offset, void* into, std::size_t count) override;

private:
    static constexpr std::size_t buffer_size = 64 * 1024;
    os::Handle handle_;
    std::uint64_t size_ = 0;
    std::vector<char> buffer_;
    std::uint64_t buffered_at_ = 0;
};

}  // namespace icon_images
