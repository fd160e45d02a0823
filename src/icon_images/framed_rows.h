// The picture framed as the crop editor frames it when it is confirmed at once, made from its rows
// as the decoder hands them over: what needs no editor (the command line, each folder's own picture)
// never holds a JPEG or PNG whole in memory.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "icon_images/crop_model.h"
#include "icon_images/image.h"
#include "icon_images/resample.h"
#include "platform/codec.h"

namespace icon_images {

// framed_as_opened() of the picture that codec::decode_rows() hands it, upright: its rows resized as
// they come. For a picture stored upright the result is exactly framed_as_opened()'s; one that its
// orientation turns is resized as stored and the small result turned, which is as exact (within one
// level of a double-precision Lanczos) but not the same to the bit. A picture the decoder hands over
// whole is turned and framed.
class FramedFromRows final : public codec::RowSink {
public:
    explicit FramedFromRows(std::string background = "transparent", int size = 256);

    bool begin(int width, int height, int orientation, bool opaque) override;
    void rows(const Rgba* pixels, int count) override;
    void whole(codec::Picture picture) override;

    // The framed picture, once decode_rows() has returned.
    Image result();

private:
    std::string background_;
    int size_;
    int width_ = 0;
    int orientation_ = 1;
    OpenedFraming framing_{};
    std::unique_ptr<RowResizer> resizer_;
    std::optional<Image> framed_;
};

// framed_as_opened() of the picture that `source` holds, decoded by codec::decode_rows(); its
// failures, as they are.
Image framed_from_rows(codec::Source& source, const std::string& background = "transparent", int size = 256);

}  // namespace icon_images
