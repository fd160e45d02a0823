// Recognises the format from the leading bytes and hands the data to its decoder.
#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "platform/native/codec_control.h"
#include "platform/native/decoders.h"

namespace codec::native {
namespace {

struct Format {
    const char* name;
    void (*decode)(Input&, RowSink&);
};

// A decoder that makes the picture whole.
template <Picture (*decode)(Input&)>
void whole(Input& input, RowSink& sink) {
    // begin() is not called on this path: the sink gets the finished picture in a single call.
    sink.whole(decode(input));
}

// By the names format_of() gives.
constexpr std::array formats{
    Format{"PNG", decode_png},          Format{"JPEG", decode_jpeg},        Format{"GIF", whole<decode_gif>},
    Format{"TIFF", whole<decode_tiff>}, Format{"WebP", whole<decode_webp>},
};

// What decode() hands the decoders: it takes the picture whole.
class Keep final : public RowSink {
public:
    // Declining the rows makes a decoder that could deliver them hand the picture to whole()
    // instead, which is why rows() has nothing to do.
    bool begin(int, int, int, bool) override { return false; }
    void rows(const Rgba*, int) override {}
    void whole(Picture decoded) override { picture = std::move(decoded); }
    Picture picture;
};

// Tests may switch decoders off while others decode on worker threads: atomics, not a locked map.
std::array<std::atomic<bool>, formats.size()> missing{};

}  // namespace

void set_decoder_missing(std::string_view format, bool is_missing) {
    // The index is shared by formats and missing, so both keep the same order; a name that is not
    // in the table changes nothing.
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (format == formats[i].name) missing[i] = is_missing;
}

Picture new_picture(std::uint64_t width, std::uint64_t height) {
    Picture picture = picture_to_overwrite(width, height);
    std::fill(picture.pixels.begin(), picture.pixels.end(), Rgba{});
    return picture;
}

Picture picture_to_overwrite(std::uint64_t width, std::uint64_t height) {
    // This has to come first: it limits each side and the product to 2^28, so the casts to int and
    // the multiplication below cannot overflow.
    check_size(width, height);
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    // The vector's allocator leaves the new pixels unset, so whoever calls this must write all of
    // them before anything reads them.
    picture.pixels.resize(width * height);
    return picture;
}

Picture on_canvas(Picture frame, std::uint64_t left, std::uint64_t top, std::uint64_t width,
                  std::uint64_t height) {
    if (left == 0 && top == 0 && width == std::uint64_t(frame.width) && height == std::uint64_t(frame.height))
        return frame;
    Picture canvas = new_picture(width, height);
    // The caller guarantees that the frame lies inside the canvas, as nothing is clipped here.
    // With a canvas 10 wide and a frame at left 3, top 1, frame row 0 starts at pixel 1 * 10 + 3 =
    // 13 and row 1 at 23.
    for (int y = 0; y < frame.height; ++y)
        std::copy_n(frame.pixels.data() + std::size_t(y) * frame.width, frame.width,
                    canvas.pixels.data() + (top + y) * canvas.width + left);
    return canvas;
}

}  // namespace codec::native

namespace codec {

void decode_rows(Source& source, RowSink& sink) {
    char leading[signature_size];
    // Data shorter than a signature gives a smaller n, and only those n bytes are compared.
    const std::size_t n = source.read(0, leading, sizeof leading);
    if (n == 0) throw DecodeError("the data is empty");
    const char* name = format_of(std::string_view(leading, n));
    for (std::size_t i = 0; name && i < native::formats.size(); ++i) {
        const auto& format = native::formats[i];
        if (std::string_view(name) != format.name) continue;
        if (native::missing[i])
            throw DecodeError(std::string(format.name) + " pictures cannot be read: no " + format.name +
                              " decoder is installed");
        native::Input input(source);
        try {
            return format.decode(input, sink);
        } catch (const DecodeError&) {
            // A failed read looks like the end of the data to a library, so the DecodeError may be
            // a mere consequence; the source's own exception takes precedence. Without one this
            // returns, and the DecodeError goes on.
            input.rethrow_failure();
            throw;
        }
    }
    throw DecodeError("not a picture in a format that can be read");
}

Picture decode(Source& source) {
    native::Keep keep;
    decode_rows(source, keep);
    // A member of a local is not moved implicitly on return; without the move all the pixels would
    // be copied.
    return std::move(keep.picture);
}

}  // namespace codec
