// Inside the native codec: one decoder per format, and the checks they share.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "platform/codec.h"

namespace codec::native {

// The source as the libraries' read callbacks see it, with a position for those that read on from
// where they are. No exception may cross a library's frames: a failure of the source is kept, the
// read reports no bytes (which the library takes for the end of the data), and the decoder throws
// the kept failure once the library has returned (rethrow_failure).
class Input {
public:
    explicit Input(Source& source) : source_(source), size_(source.size()) {}
    Source& source() const { return source_; }
    std::uint64_t size() const { return size_; }
    std::uint64_t position = 0;

    std::size_t read_at(std::uint64_t offset, void* into, std::size_t count) noexcept {
        if (failure_) return 0;
        try {
            return source_.read(offset, into, count);
        } catch (...) {
            failure_ = std::current_exception();
            return 0;
        }
    }
    // At the position, which moves on past what was read.
    std::size_t read(void* into, std::size_t count) noexcept {
        const std::size_t n = read_at(position, into, count);
        position += n;
        return n;
    }
    void rethrow_failure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    Source& source_;
    std::uint64_t size_;
    std::exception_ptr failure_;
};

// Each decoder reads through the input from its start; a DecodeError it throws after the source
// failed gives way to that failure (codec.cpp). PNG and JPEG go to a sink, as decode_rows() says.
void decode_png(Input& input, RowSink& sink);
void decode_jpeg(Input& input, RowSink& sink);
Picture decode_gif(Input& input);
Picture decode_tiff(Input& input);
Picture decode_webp(Input& input);

// A picture of width × height transparent pixels, once the size has passed check_size().
Picture new_picture(std::uint64_t width, std::uint64_t height);
// The same with its pixels unset, for a decoder that writes every one of them before it returns.
Picture picture_to_overwrite(std::uint64_t width, std::uint64_t height);

// An animation's first frame at (left, top) on a transparent canvas of width × height, which holds
// it whole (the frame itself when it covers the canvas): made only once the frame has decoded, as a canvas can be far
// larger than its data.
Picture on_canvas(Picture frame, std::uint64_t left, std::uint64_t top, std::uint64_t width,
                  std::uint64_t height);

}  // namespace codec::native
