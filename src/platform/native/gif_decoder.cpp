// GIF through giflib: the first frame, read record by record so that its size is checked before any
// pixel memory exists (DGifSlurp would allocate every frame first).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/native/decoders.h"

namespace codec::native {
namespace {

int read_bytes(GifFileType* gif, GifByteType* out, int count) {
    return count <= 0 ? 0 : static_cast<int>(static_cast<Input*>(gif->UserData)->read(out, std::size_t(count)));
}

struct Gif {
    GifFileType* file = nullptr;
    ~Gif() {
        if (file) DGifCloseFile(file, nullptr);
    }
};

[[noreturn]] void fail(int code) {
    const char* text = GifErrorString(code);
    fail_corrupt("GIF", text ? text : "unknown error");
}

void check(GifFileType* file, int result) {
    if (result == GIF_ERROR) fail(file->Error);
}

// Interlaced frames store rows in four passes: every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1.
std::vector<int> row_order(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(height);
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    return order;
}

}  // namespace

Picture decode_gif(Input& input) {
    Gif gif;
    int error = 0;
    gif.file = DGifOpen(&input, read_bytes, &error);
    if (!gif.file) fail(error);
    GifFileType* file = gif.file;

    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record;
        check(file, DGifGetRecordType(file, &record));
        if (record == TERMINATE_RECORD_TYPE) fail_corrupt("GIF", "no frame");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            check(file, DGifGetExtension(file, &code, &block));
            while (block) {
                if (code == GRAPHICS_EXT_FUNC_CODE) {
                    GraphicsControlBlock control;
                    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                        transparent = control.TransparentColor;
                }
                check(file, DGifGetExtensionNext(file, &block));
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        check(file, DGifGetImageDesc(file));
        const GifImageDesc& frame = file->Image;
        if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0)
            fail_corrupt("GIF", "a frame of negative size");
        check_size(frame.Width, frame.Height);
        // An LZW code of at most 12 bits stands for at most 4096 pixels: a frame larger than its
        // remaining bytes can carry is refused before any pixel memory exists.
        if (std::uint64_t(frame.Width) * frame.Height > (input.size() - std::min(input.position, input.size())) * 4096 * 8 / 12 + 4096)
            fail_corrupt("GIF", "the frame's data ends early");
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : file->SColorMap;
        if (!colours) fail_corrupt("GIF", "no colour table");

        Picture picture = new_picture(frame.Width, frame.Height);
        std::vector<GifPixelType> line(frame.Width);
        for (int y : row_order(frame.Height, frame.Interlace)) {
            check(file, DGifGetLine(file, line.data(), frame.Width));
            Rgba* out = picture.pixels.data() + std::size_t(y) * frame.Width;
            for (int x = 0; x < frame.Width; ++x) {
                int index = line[x];
                if (index == transparent || index >= colours->ColorCount) continue;  // stays transparent
                const GifColorType& c = colours->Colors[index];
                out[x] = {c.Red, c.Green, c.Blue, 255};
            }
        }
        // The screen is widened to hold the frame.
        return on_canvas(std::move(picture), frame.Left, frame.Top,
                         std::max<std::uint64_t>(file->SWidth, std::uint64_t(frame.Left) + frame.Width),
                         std::max<std::uint64_t>(file->SHeight, std::uint64_t(frame.Top) + frame.Height));
    }
}

}  // namespace codec::native
