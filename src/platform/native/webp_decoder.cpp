// WebP through libwebp's incremental decoder, fed the file a piece at a time; an animation gives its
// first frame, found by walking the RIFF chunks up to it. The decoder keeps the compressed data it
// has not yet decoded (all of a lossless picture's, which it decodes once it has the whole of it).
#include <webp/decode.h>

#include <algorithm>
#include <vector>

#include "platform/native/decoders.h"

namespace codec::native {
namespace {

constexpr std::size_t piece_size = 64 * 1024;

struct Incremental {
    WebPIDecoder* decoder = nullptr;
    ~Incremental() { WebPIDelete(decoder); }
};

// Whether the bytes [begin, end) of the input decode as `config` asks.
bool decodes(Input& input, std::uint64_t begin, std::uint64_t end, WebPDecoderConfig& config) {
    Incremental incremental;
    incremental.decoder = WebPIDecode(nullptr, 0, &config);
    if (!incremental.decoder) return false;
    std::vector<std::uint8_t> piece(piece_size);
    for (std::uint64_t at = begin; at < end;) {
        const std::size_t n = input.read_at(at, piece.data(), std::min<std::uint64_t>(piece.size(), end - at));
        if (n == 0) return false;
        at += n;
        const VP8StatusCode status = WebPIAppend(incremental.decoder, piece.data(), n);
        if (status == VP8_STATUS_OK) return true;
        if (status != VP8_STATUS_SUSPENDED) return false;
    }
    return false;
}

// The features of the bitstream in [begin, end), from as much of its start as they need (a few
// dozen bytes, unless optional chunks come first).
VP8StatusCode features_of(Input& input, std::uint64_t begin, std::uint64_t end, WebPBitstreamFeatures& features) {
    std::vector<std::uint8_t> head;
    for (std::uint64_t want = 4096;; want *= 8) {
        head.resize(std::min(want, end - begin));
        const std::size_t n = input.read_at(begin, head.data(), head.size());
        const bool whole = n < head.size() || head.size() == end - begin;
        head.resize(n);
        const VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
        if (status != VP8_STATUS_NOT_ENOUGH_DATA || whole) return status;
    }
}

// Whether the last row decodes: libwebp goes through all of the data for it but needs room for that
// row alone.
bool last_row_decodes(Input& input, std::uint64_t begin, std::uint64_t end, int width, int height) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    config.options.use_cropping = 1;
    config.options.crop_top = height - 1;
    config.options.crop_width = width;
    config.options.crop_height = 1;
    config.output.colorspace = MODE_RGBA;
    const bool ok = decodes(input, begin, end, config);
    WebPFreeDecBuffer(&config.output);
    return ok;
}

// A still picture, or one frame of an animation (its ALPH and VP8 or VP8L chunks), in [begin, end).
Picture decode_still(Input& input, std::uint64_t begin, std::uint64_t end, int width, int height) {
    check_size(width, height);
    if (large_for_its_file(width, height, input.size()) && !last_row_decodes(input, begin, end, width, height))
        fail_corrupt("WebP", "the picture data cannot be decoded");
    Picture picture = picture_to_overwrite(width, height);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) fail_corrupt("WebP", "the decoder cannot be set up");
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(picture.pixels.data());
    config.output.u.RGBA.stride = width * int(sizeof(Rgba));
    config.output.u.RGBA.size = std::size_t(width) * sizeof(Rgba) * height;
    if (!decodes(input, begin, end, config)) fail_corrupt("WebP", "the picture data cannot be decoded");
    return picture;
}

std::uint32_t little_endian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

[[noreturn]] void fail_animation() {
    fail_corrupt("WebP", "the animation cannot be read");
}

// The first frame of an animation at its place on the canvas that the VP8X chunk, which comes first,
// gives.
Picture first_frame(Input& input) {
    std::uint8_t riff[12], chunk[8 + 16];
    if (input.read_at(0, riff, sizeof riff) != sizeof riff) fail_animation();
    const std::uint64_t end = std::min<std::uint64_t>(input.size(), 8 + std::uint64_t(little_endian(riff + 4, 4)));
    std::uint64_t canvas_width = 0, canvas_height = 0;
    for (std::uint64_t at = 12; at + 8 <= end;) {
        const std::size_t n = input.read_at(at, chunk, sizeof chunk);
        if (n < 8) fail_animation();
        const std::uint64_t size = little_endian(chunk + 4, 4), payload = at + 8;
        if (size > end - payload) fail_animation();
        const std::string_view tag(reinterpret_cast<const char*>(chunk), 4);
        if (at == 12) {
            if (tag != "VP8X" || size < 10 || n < 18) fail_animation();
            canvas_width = 1 + std::uint64_t(little_endian(chunk + 12, 3));
            canvas_height = 1 + std::uint64_t(little_endian(chunk + 15, 3));
            check_size(canvas_width, canvas_height);
        } else if (tag == "ANMF") {
            if (size < 16 || n < 24) fail_animation();
            const std::uint8_t* frame = chunk + 8;
            const std::uint64_t left = 2 * std::uint64_t(little_endian(frame, 3));
            const std::uint64_t top = 2 * std::uint64_t(little_endian(frame + 3, 3));
            const int width = 1 + int(little_endian(frame + 6, 3)), height = 1 + int(little_endian(frame + 9, 3));
            if (left + width > canvas_width || top + height > canvas_height) fail_animation();
            WebPBitstreamFeatures features;
            if (features_of(input, payload + 16, payload + size, features) != VP8_STATUS_OK ||
                features.width != width || features.height != height || features.has_animation)
                fail_animation();
            Picture picture = decode_still(input, payload + 16, payload + size, width, height);
            return on_canvas(std::move(picture), left, top, canvas_width, canvas_height);
        }
        at = payload + size + (size & 1);
    }
    fail_animation();
}

}  // namespace

Picture decode_webp(Input& input) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = features_of(input, 0, input.size(), features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) fail_corrupt("WebP", "the data ends early");
    if (status != VP8_STATUS_OK) fail_corrupt("WebP", "the header cannot be read");
    check_size(features.width, features.height);
    if (features.has_animation) return first_frame(input);
    return decode_still(input, 0, input.size(), features.width, features.height);
}

}  // namespace codec::native
