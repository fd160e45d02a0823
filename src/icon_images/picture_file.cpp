/*
 * Reads a disk file through its handle at whatever offset is asked for. Opening checks the kind of
 * file and notes its size; reads are then served from one buffered stretch of the file, refilled
 * on a miss, while large misses bypass it.
 */
#include "icon_images/picture_file.h"

#include <algorithm>

#include "icon_images/picture.h"

namespace icon_images {

PictureFile::PictureFile(const std::string& path) : handle_(os::open_for_reading(path)) {
    // The destructor does not run for a constructor that throws, so the handle has to be closed
    // here.
    try {
        if (os::get_file_type(handle_) != os::file_type_disk)
            throw PictureError("'" + path + "' is a device, not a picture");
        const os::FileInformation info = os::get_file_information(handle_);
        if (info.attributes & os::file_attribute_directory)
            throw PictureError("'" + path + "' is a folder, not a picture");
        size_ = info.size;
    } catch (...) {
        os::close_handle(handle_);
        throw;
    }
}

PictureFile::~PictureFile() {
    os::close_handle(handle_);
}

std::size_t PictureFile::read(std::uint64_t offset, void* into, std::size_t count) {
    auto* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        // With 65536 bytes buffered from offset 0, a read of 10 bytes at 65530 takes 6 here and
        // the last 4 after a refill at 65536.
        if (at >= buffered_at_ && at < buffered_at_ + buffer_.size()) {
            const std::size_t n = std::min<std::uint64_t>(count - done, buffered_at_ + buffer_.size() - at);
            std::copy_n(buffer_.data() + (at - buffered_at_), n, out + done);
            done += n;
        } else if (count - done >= buffer_size) {
            // A large read goes straight into place.
            const std::size_t wanted = count - done;
            const std::size_t n = os::read_file_at(handle_, at, out + done, wanted);
            done += n;
            if (n < wanted) break;
        } else {
            buffer_.resize(buffer_size);
            // Cut to the bytes received, so that the range test above covers no filler; none at
            // all ends the read with a short count.
            buffer_.resize(os::read_file_at(handle_, at, buffer_.data(), buffer_size));
            buffered_at_ = at;
            if (buffer_.empty()) break;
        }
    }
    return done;
}

}  // namespace icon_images
