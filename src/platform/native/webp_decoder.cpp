// WebP through libwebp; an animation gives its first frame, found with libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/native/decoders.h"

namespace codec::native {
namespace {

struct Demuxer {
    WebPDemuxer* demuxer = nullptr;
    WebPIterator frame{};
    ~Demuxer() {
        WebPDemuxReleaseIterator(&frame);
        WebPDemuxDelete(demuxer);
    }
};

// Whether the last row decodes: libwebp goes through all of the data for it but needs room for that
// row alone.
bool last_row_decodes(const std::uint8_t* data, std::size_t size, int width, int height) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    config.options.use_cropping = 1;
    config.options.crop_top = height - 1;
    config.options.crop_width = width;
    config.options.crop_height = 1;
    config.output.colorspace = MODE_RGBA;
    bool decodes = WebPDecode(data, size, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    return decodes;
}

// A still picture, or one frame of an animation (its ALPH and VP8 or VP8L chunks).
Picture decode_still(const std::uint8_t* data, std::size_t size, int width, int height, std::size_t file_size) {
    check_size(width, height);
    if (large_for_its_file(width, height, file_size) && !last_row_decodes(data, size, width, height))
        fail_corrupt("WebP", "the picture data cannot be decoded");
    Picture picture = picture_to_overwrite(width, height);
    std::size_t stride = std::size_t(width) * sizeof(Rgba);
    if (!WebPDecodeRGBAInto(data, size, reinterpret_cast<std::uint8_t*>(picture.pixels.data()),
                            stride * height, static_cast<int>(stride)))
        fail_corrupt("WebP", "the picture data cannot be decoded");
    return picture;
}

}  // namespace

Picture decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) fail_corrupt("WebP", "the data ends early");
    if (status != VP8_STATUS_OK) fail_corrupt("WebP", "the header cannot be read");
    check_size(features.width, features.height);
    if (!features.has_animation) return decode_still(data, bytes.size(), features.width, features.height, bytes.size());

    // The first frame over a transparent canvas is the frame itself, at its place on the canvas.
    WebPData whole{data, bytes.size()};
    Demuxer demux;
    demux.demuxer = WebPDemux(&whole);
    if (!demux.demuxer || !WebPDemuxGetFrame(demux.demuxer, 1, &demux.frame))
        fail_corrupt("WebP", "the animation cannot be read");
    const WebPIterator& f = demux.frame;
    Picture frame = decode_still(f.fragment.bytes, f.fragment.size, f.width, f.height, bytes.size());
    return on_canvas(std::move(frame), f.x_offset, f.y_offset, WebPDemuxGetI(demux.demuxer, WEBP_FF_CANVAS_WIDTH),
                     WebPDemuxGetI(demux.demuxer, WEBP_FF_CANVAS_HEIGHT));
}

}  // namespace codec::native
