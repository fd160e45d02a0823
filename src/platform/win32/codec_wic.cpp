// The picture codec over the Windows Imaging Component, which every Windows ships: PNG, JPEG, GIF
// and TIFF always, WebP where the codec is installed.
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "platform/codec.h"
#include "platform/jpeg_markers.h"

namespace codec {

namespace {

// An owned COM interface pointer.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_) p_->Release();
    }
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// COM for the calling thread, whatever the thread already has: the UI thread runs in an apartment
// of its own, the pipelines' worker threads have none.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

// A stream over the source for the decoders, read only. No exception may cross WIC's frames: a
// failure of the source is kept and reported as a read fault, and decode() throws it once WIC has
// returned.
class SourceStream final : public IStream {
public:
    explicit SourceStream(Source& source) : source_(source) {}
    SourceStream(const SourceStream&) = delete;
    SourceStream& operator=(const SourceStream&) = delete;

    void rethrow_failure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG count, ULONG* read) override {
        ULONG done = 0;
        if (!failure_) {
            try {
                done = static_cast<ULONG>(source_.read(position_, into, count));
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        position_ += done;
        if (read) *read = done;
        if (failure_) return STG_E_READFAULT;
        return done < count ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        const std::int64_t base = origin == STREAM_SEEK_SET   ? 0
                                  : origin == STREAM_SEEK_CUR ? std::int64_t(position_)
                                  : origin == STREAM_SEEK_END ? std::int64_t(source_.size())
                                                              : -1;
        if (base < 0) return STG_E_INVALIDFUNCTION;
        if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        position_ = std::uint64_t(base + move.QuadPart);
        if (position) position->QuadPart = position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = source_.size();
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~SourceStream() = default;

    Source& source_;
    std::uint64_t position_ = 0;
    LONG references_ = 1;
    std::exception_ptr failure_;
};

std::string hresult_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string("WIC error ") + text;
}

struct Factory {
    ComScope com;
    Com<IWICImagingFactory> wic;
    Factory() {
        const HRESULT hr =
            CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(wic.put()));
        if (FAILED(hr))
            throw std::runtime_error("the Windows Imaging Component is not available (" + hresult_text(hr) +
                                     ")");
    }
};

// A whole-number metadata value, or `otherwise` when the picture does not carry it.
unsigned metadata_value(IWICMetadataQueryReader* reader, const wchar_t* name, unsigned otherwise) {
    if (!reader) return otherwise;
    PROPVARIANT value;
    PropVariantInit(&value);
    unsigned result = otherwise;
    if (SUCCEEDED(reader->GetMetadataByName(name, &value)) && value.vt == VT_UI2) result = value.uiVal;
    PropVariantClear(&value);
    return result;
}

// The orientation the frame's metadata asks for, as Picture::orientation reports it: a JPEG's in
// its Exif data, a TIFF's in its first IFD.
int orientation_of(IWICBitmapFrameDecode* frame, const char* format) {
    const wchar_t* name = std::strcmp(format, "JPEG") == 0   ? L"/app1/ifd/{ushort=274}"
                          : std::strcmp(format, "TIFF") == 0 ? L"/ifd/{ushort=274}"
                                                             : nullptr;
    Com<IWICMetadataQueryReader> reader;
    if (!name || FAILED(frame->GetMetadataQueryReader(reader.put()))) return 1;
    const unsigned value = metadata_value(reader.get(), name, 1);
    return value >= 1 && value <= 8 ? int(value) : 1;
}

// The frame's size, past check_size().
void size_of(IWICBitmapFrameDecode* frame, const char* format, UINT& width, UINT& height) {
    const HRESULT hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) fail_corrupt(format, hresult_text(hr));
    check_size(width, height);
}

// Whether the frame's own pixel format has no transparency: no alpha channel, and no palette, whose
// colours may be transparent though WIC says no indexed format supports transparency. False when
// WIC cannot tell.
bool opaque_format(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    WICPixelFormatGUID pixels;
    Com<IWICComponentInfo> component;
    Com<IWICPixelFormatInfo2> info;
    BOOL transparency = TRUE;
    HRESULT hr = frame->GetPixelFormat(&pixels);
    for (const WICPixelFormatGUID& indexed : {GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat2bppIndexed,
                                              GUID_WICPixelFormat4bppIndexed, GUID_WICPixelFormat8bppIndexed})
        if (SUCCEEDED(hr) && IsEqualGUID(pixels, indexed)) return false;
    if (SUCCEEDED(hr)) hr = factory->CreateComponentInfo(pixels, component.put());
    if (SUCCEEDED(hr))
        hr = component->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(info.put()));
    if (SUCCEEDED(hr)) hr = info->SupportsTransparency(&transparency);
    return SUCCEEDED(hr) && !transparency;
}

// The frame as RGBA rows, to be copied out in bands. For a picture large for its file the last row
// is asked for first: the decoder goes through all of the data for it.
void rgba_of(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const char* format, UINT width,
             UINT height, bool large_for_its_file, Com<IWICFormatConverter>& converter) {
    HRESULT hr = factory->CreateFormatConverter(converter.put());
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) fail_corrupt(format, hresult_text(hr));
    if (!large_for_its_file) return;
    std::vector<Rgba> row(width);
    const WICRect last{0, static_cast<INT>(height - 1), static_cast<INT>(width), 1};
    hr = converter->CopyPixels(&last, width * 4, width * 4, reinterpret_cast<BYTE*>(row.data()));
    if (FAILED(hr)) fail_corrupt(format, hresult_text(hr));
}

// The rows, top to bottom, in bands of at most `band`: rows y … are copied to place(y), `stride`
// bytes apart, then handed to copied(pixels, count). In bands, as a converter that changes the
// pixel format (a JPEG's BGR to RGBA) holds the source pixels of the whole rectangle it is asked for.
template <class Place, class Copied>
void copy_in_bands(IWICBitmapSource* rgba, const char* format, UINT width, UINT height, UINT band,
                   UINT stride, Place place, Copied copied) {
    for (UINT y = 0; y < height; y += band) {
        const WICRect rows{0, static_cast<INT>(y), static_cast<INT>(width),
                           static_cast<INT>(std::min(band, height - y))};
        const UINT room = (UINT(rows.Height) - 1) * stride + width * 4;
        Rgba* into = place(y);
        const HRESULT hr = rgba->CopyPixels(&rows, stride, room, reinterpret_cast<BYTE*>(into));
        if (FAILED(hr)) fail_corrupt(format, hresult_text(hr));
        copied(into, rows.Height);
    }
}

// The frame converted to RGBA, then for a GIF laid at its place on a transparent canvas of the
// logical screen's size (widened to hold the frame), as GIF viewers show the first frame.
Picture frame_pixels(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame,
                     const char* format, std::uint64_t file_size) {
    UINT width = 0, height = 0;
    size_of(frame, format, width, height);

    unsigned left = 0, top = 0, canvas_width = width, canvas_height = height;
    if (std::strcmp(format, "GIF") == 0) {
        Com<IWICMetadataQueryReader> screen, image;
        decoder->GetMetadataQueryReader(screen.put());
        frame->GetMetadataQueryReader(image.put());
        left = metadata_value(image.get(), L"/imgdesc/Left", 0);
        top = metadata_value(image.get(), L"/imgdesc/Top", 0);
        canvas_width =
            std::max<unsigned>(metadata_value(screen.get(), L"/logscrdesc/Width", width), left + width);
        canvas_height =
            std::max<unsigned>(metadata_value(screen.get(), L"/logscrdesc/Height", height), top + height);
        check_size(canvas_width, canvas_height);
    }

    Com<IWICFormatConverter> converter;
    rgba_of(factory, frame, format, width, height, large_for_its_file(canvas_width, canvas_height, file_size),
            converter);

    // Straight into the picture, at the frame's place, with the canvas's stride: no full-size
    // temporary of ours.
    Picture picture{static_cast<int>(canvas_width), static_cast<int>(canvas_height), {}};
    // Every pixel of the frame is copied: only a canvas larger than its frame is cleared first.
    if (canvas_width == width && canvas_height == height)
        picture.pixels.resize(std::size_t(canvas_width) * canvas_height);
    else
        picture.pixels.assign(std::size_t(canvas_width) * canvas_height, Rgba{});
    copy_in_bands(
        converter.get(), format, width, height, 256, canvas_width * 4,
        [&](UINT y) { return picture.pixels.data() + std::size_t(top + y) * canvas_width + left; },
        [](const Rgba*, int) {});
    return picture;
}

// What decode() and decode_rows() share: the picture recognised, its decoder and first frame.
template <class Use>
void with_first_frame(Source& source, Use use) {
    char leading[signature_size];
    const std::size_t n = source.read(0, leading, sizeof leading);
    if (n == 0) throw DecodeError("the data is empty");
    const char* format = format_of(std::string_view(leading, n));
    if (!format) throw DecodeError("not a picture in a format that can be read");
    // The markers are read here, with no WIC in between: a failure of the source is thrown as it is.
    if (std::strcmp(format, "JPEG") == 0)
        if (auto fault = jpeg_marker_fault(source)) fail_corrupt(format, *fault);

    Factory factory;
    // Its own reference, released after WIC's objects, which hold theirs.
    Com<SourceStream> stream;
    *stream.put() = new SourceStream(source);
    try {
        Com<IWICBitmapDecoder> decoder;
        HRESULT hr = factory.wic->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                          decoder.put());
        if (hr == WINCODEC_ERR_COMPONENTNOTFOUND)
            throw DecodeError(std::string(format) + " pictures cannot be read: no " + format +
                              " decoder is installed");
        if (FAILED(hr)) fail_corrupt(format, hresult_text(hr));

        Com<IWICBitmapFrameDecode> frame;
        hr = decoder->GetFrame(0, frame.put());
        if (FAILED(hr)) fail_corrupt(format, hresult_text(hr));
        use(factory.wic.get(), decoder.get(), frame.get(), format);
    } catch (const DecodeError&) {
        stream->rethrow_failure();
        throw;
    }
}

// The rows of a band, copied into it and handed to the sink, one band after another.
constexpr UINT band_rows = 32;

}  // namespace

Picture decode(Source& source) {
    Picture picture;
    with_first_frame(source, [&](IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                                 IWICBitmapFrameDecode* frame, const char* format) {
        picture = frame_pixels(factory, decoder, frame, format, source.size());
        picture.orientation = orientation_of(frame, format);
    });
    return picture;
}

void decode_rows(Source& source, RowSink& sink) {
    with_first_frame(source, [&](IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                                 IWICBitmapFrameDecode* frame, const char* format) {
        const int orientation = orientation_of(frame, format);
        UINT width = 0, height = 0;
        size_of(frame, format, width, height);
        // A GIF's frame lies on a canvas, made whole.
        if (std::strcmp(format, "GIF") == 0 ||
            !sink.begin(int(width), int(height), orientation, opaque_format(factory, frame))) {
            Picture picture = frame_pixels(factory, decoder, frame, format, source.size());
            picture.orientation = orientation;
            return sink.whole(std::move(picture));
        }
        Com<IWICFormatConverter> converter;
        rgba_of(factory, frame, format, width, height, large_for_its_file(width, height, source.size()),
                converter);
        std::vector<Rgba> band(std::size_t(width) * std::min(band_rows, height));
        copy_in_bands(
            converter.get(), format, width, height, band_rows, width * 4, [&](UINT) { return band.data(); },
            [&](const Rgba* rows, int count) { sink.rows(rows, count); });
    });
}

std::string encode_png(const Rgba* pixels, int width, int height) {
    Factory factory;
    Com<IStream> memory;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, memory.put());
    Com<IWICBitmapEncoder> encoder;
    if (SUCCEEDED(hr)) hr = factory.wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put());
    if (SUCCEEDED(hr)) hr = encoder->Initialize(memory.get(), WICBitmapEncoderNoCache);
    Com<IWICBitmapFrameEncode> frame;
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.put(), nullptr);
    if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppRGBA;
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    if (FAILED(hr)) throw std::runtime_error("cannot encode PNG (" + hresult_text(hr) + ")");

    // The encoder may insist on BGRA, the Windows order; the channels are swapped for it then.
    const bool bgra = IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA);
    if (!bgra && !IsEqualGUID(format, GUID_WICPixelFormat32bppRGBA))
        throw std::runtime_error("cannot encode PNG: the encoder takes no 32-bit RGBA pixels");
    std::vector<Rgba> row(width);
    for (int y = 0; y < height && SUCCEEDED(hr); ++y) {
        std::copy_n(pixels + std::size_t(y) * width, width, row.begin());
        if (bgra)
            for (Rgba& p : row) std::swap(p.r, p.b);
        hr = frame->WritePixels(1, width * 4, width * 4, reinterpret_cast<BYTE*>(row.data()));
    }
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    HGLOBAL global = nullptr;
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(memory.get(), &global);
    STATSTG stat{};
    if (SUCCEEDED(hr)) hr = memory->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) throw std::runtime_error("cannot encode PNG (" + hresult_text(hr) + ")");

    const void* data = GlobalLock(global);
    std::string png(static_cast<const char*>(data), static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(global);
    return png;
}

}  // namespace codec
