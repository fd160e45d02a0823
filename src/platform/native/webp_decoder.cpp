// WebP through libwebp; an animation gives its first frame through libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>

#include "platform/native/decoders.h"

namespace codec::native {
namespace {

struct Animation {
    WebPAnimDecoder* decoder = nullptr;
    ~Animation() { WebPAnimDecoderDelete(decoder); }
};

Picture first_frame(std::string_view bytes) {
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    Animation animation;
    animation.decoder = WebPAnimDecoderNew(&data, &options);
    if (!animation.decoder) fail_corrupt("WebP", "the animation cannot be read");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(animation.decoder, &info))
        fail_corrupt("WebP", "the animation cannot be read");
    Picture picture = new_picture(info.canvas_width, info.canvas_height);
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(animation.decoder, &frame, &timestamp))
        fail_corrupt("WebP", "the first frame cannot be decoded");
    std::copy_n(frame, picture.pixels.size() * sizeof(Rgba),
                reinterpret_cast<std::uint8_t*>(picture.pixels.data()));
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
    if (features.has_animation) return first_frame(bytes);

    Picture picture = new_picture(features.width, features.height);
    std::size_t stride = std::size_t(picture.width) * sizeof(Rgba);
    if (!WebPDecodeRGBAInto(data, bytes.size(), reinterpret_cast<std::uint8_t*>(picture.pixels.data()),
                            stride * picture.height, static_cast<int>(stride)))
        fail_corrupt("WebP", "the picture data cannot be decoded");
    return picture;
}

}  // namespace codec::native
