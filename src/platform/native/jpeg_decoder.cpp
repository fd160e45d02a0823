// JPEG through libjpeg-turbo. Its errors arrive by longjmp, handled as in png_codec.cpp: the frame
// that calls setjmp has only trivially destructible locals.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <memory>
#include <utility>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/jpeg_markers.h"
#include "platform/native/decoders.h"
#include "platform/native/exif.h"

namespace codec::native {
namespace {

// libjpeg's data source over the input, a buffer at a time.
struct Reader {
    jpeg_source_mgr manager{};
    Input* input = nullptr;
    JOCTET buffer[64 * 1024];
};

struct Session {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char error[JMSG_LENGTH_MAX] = "";
    bool created = false;
    Reader reader;

    ~Session() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

Session& session_of(j_common_ptr info) {
    return *reinterpret_cast<Session*>(info);
}

void on_error(j_common_ptr info) {
    info->err->format_message(info, session_of(info).error);
    std::longjmp(session_of(info).jump, 1);
}

// libjpeg only warns about data that ends early, or a scan that ends before its data, and fills the
// rest with grey; either is a failure here.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        on_error(info);
}

Reader& reader_of(j_decompress_ptr info) {
    return *reinterpret_cast<Reader*>(info->src);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// As jpeg_mem_src does at the end of the data: a warning (a failure here, see on_message), then an
// end marker for a decoder that goes on.
boolean fill_input_buffer(j_decompress_ptr info) {
    Reader& reader = reader_of(info);
    std::size_t n = reader.input->read(reader.buffer, sizeof reader.buffer);
    if (n == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        reader.buffer[0] = 0xff;
        reader.buffer[1] = JPEG_EOI;
        n = 2;
    }
    reader.manager.next_input_byte = reader.buffer;
    reader.manager.bytes_in_buffer = n;
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    Reader& reader = reader_of(info);
    if (std::size_t(count) <= reader.manager.bytes_in_buffer) {
        reader.manager.next_input_byte += count;
        reader.manager.bytes_in_buffer -= count;
        return;
    }
    reader.input->position += std::size_t(count) - reader.manager.bytes_in_buffer;
    reader.manager.bytes_in_buffer = 0;
}

// The next `count` rows into `out`, one after the other. No locals but trivially destructible ones:
// libjpeg may jump out of here.
void read_rows(Session& s, bool cmyk, Rgba* out, JDIMENSION count, std::vector<std::uint8_t>& ink_row) {
    const JDIMENSION width = s.info.output_width;
    for (JDIMENSION done = 0; done < count;) {
        if (!cmyk) {
            // A whole row group a call, straight into place: libjpeg goes through a buffer of its own
            // only when it is handed fewer rows than it makes at once.
            JSAMPROW rows[8];
            JDIMENSION n = std::min<JDIMENSION>({8, JDIMENSION(s.info.rec_outbuf_height), count - done});
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(out + std::size_t(done + i) * width);
            done += jpeg_read_scanlines(&s.info, rows, n);
            continue;
        }
        JSAMPROW rows[] = {ink_row.data()};
        jpeg_read_scanlines(&s.info, rows, 1);
        Rgba* pixels = out + std::size_t(done++) * width;
        for (JDIMENSION x = 0; x < width; ++x) {
            // Adobe's CMYK JPEGs, the common kind, store the inks inverted.
            const std::uint8_t* in = ink_row.data() + std::size_t(x) * 4;
            auto ink = [&](int c) { return std::uint8_t((in[c] * in[3] + 127) / 255); };
            pixels[x] = {ink(0), ink(1), ink(2), 255};
        }
    }
}

// The rows of a band, decoded into the band and handed to the sink, one band after another: a few
// hundred kilobytes that stay in cache, whatever the picture's size.
constexpr JDIMENSION band_rows = 16;

// The picture into `picture` when the sink declines its rows, else band by band into `band` and on
// to the sink. A progressive picture comes in rows too: libjpeg then holds its coefficients, some
// two bytes a sample, and makes the rows from them at the end.
bool read_jpeg(Session& s, Input& input, RowSink& sink, bool& in_rows, Picture& picture,
               std::vector<Rgba>& band, std::vector<std::uint8_t>& ink_row) {
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = on_error;
    s.errors.emit_message = on_message;
    if (setjmp(s.jump)) return false;
    jpeg_create_decompress(&s.info);
    s.created = true;
    s.reader.input = &input;
    s.reader.manager.init_source = init_source;
    s.reader.manager.fill_input_buffer = fill_input_buffer;
    s.reader.manager.skip_input_data = skip_input_data;
    s.reader.manager.resync_to_restart = jpeg_resync_to_restart;
    s.reader.manager.term_source = term_source;
    s.info.src = &s.reader.manager;
    // The Exif data, for the orientation, is in an APP1 segment; libjpeg keeps it only when asked.
    jpeg_save_markers(&s.info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&s.info, TRUE);
    check_size(s.info.image_width, s.info.image_height);

    // CMYK stays CMYK (libjpeg cannot convert it); everything else is decoded straight into RGBA
    // rows, alpha filled with 255 by libjpeg-turbo itself.
    bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
    s.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&s.info);

    int orientation = 1;
    // The first APP1 segment with Exif data counts; another APP1 may hold XMP.
    for (jpeg_saved_marker_ptr m = s.info.marker_list; m; m = m->next) {
        std::string_view app1(reinterpret_cast<const char*>(m->data), m->data_length);
        if (m->marker != JPEG_APP0 + 1 || !app1.starts_with(exif_signature)) continue;
        orientation = exif_orientation(app1);
        break;
    }
    const JDIMENSION width = s.info.output_width, height = s.info.output_height;
    if (cmyk) ink_row.resize(std::size_t(width) * 4);
    in_rows = sink.begin(int(width), int(height), orientation, true);  // JPEG has no alpha
    if (!in_rows) {
        picture = picture_to_overwrite(width, height);
        picture.orientation = orientation;
        read_rows(s, cmyk, picture.pixels.data(), height, ink_row);
    } else {
        band.resize(std::size_t(width) * band_rows);
        while (s.info.output_scanline < height) {
            const JDIMENSION n = std::min(band_rows, height - s.info.output_scanline);
            read_rows(s, cmyk, band.data(), n, ink_row);
            sink.rows(band.data(), int(n));
        }
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

}  // namespace

void decode_jpeg(Input& input, RowSink& sink) {
    // No library in between: a failure of the source is thrown from here as it is.
    if (auto fault = jpeg_marker_fault(input.source())) fail_corrupt("JPEG", *fault);
    auto session = std::make_unique<Session>();
    bool in_rows = false;
    Picture picture;
    std::vector<Rgba> band;
    std::vector<std::uint8_t> ink_row;
    if (!read_jpeg(*session, input, sink, in_rows, picture, band, ink_row))
        fail_corrupt("JPEG", session->error);
    if (!in_rows) sink.whole(std::move(picture));
}

}  // namespace codec::native
