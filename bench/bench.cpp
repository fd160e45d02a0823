// Times the image work that the user waits for, on a synthetic 6000 × 4000 RGBA picture:
//   six_sizes    the six Lanczos reductions of an icon (resize_each over SIZES)
//   crop_render  the crop editor's worst render: _crop(320) at zoom 0.1, a 3200 × 3200 source square
//   thumbnail    make_checker_thumbnail
//   crop_redraw  one redraw of the crop editor: render_crop_view and its five images turned into
//                premultiplied BGRA, at the fit zoom and at zoom 0.1, with 1, 2, 4 and all threads
// and the peak memory of six_sizes against the decoded picture's size. scripts/bench runs the same
// work in Pillow and libvips on the raw picture this writes, and compares.
//
//   brisvale_bench [--raw PATH] [--repeat N]   the measurements; PATH receives the raw RGBA picture
//   brisvale_bench --ico IN OUT                converts any picture file to a six-size icon, timed
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "icon_images/crop_model.h"
#include "icon_images/crop_view.h"
#include "icon_images/display.h"
#include "icon_images/ico.h"
#include "icon_images/parallel.h"
#include "icon_images/picture.h"
#include "icon_images/resample.h"
#include "icon_images/thumbnail.h"

using namespace icon_images;

namespace {

constexpr int picture_width = 6000, picture_height = 4000;

// A photo-like picture: smooth colour fields, fine texture and sharp edges, with transparent and
// half-transparent areas so that premultiplication is exercised.
Image synthetic_picture() {
    Image image(picture_width, picture_height);
    for (int y = 0; y < picture_height; ++y) {
        Rgba* row = image.row(y);
        for (int x = 0; x < picture_width; ++x) {
            std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 2246822519u;
            h ^= h >> 15;
            int noise = int(h & 31) - 16;
            auto channel = [&](int v) { return std::uint8_t(std::clamp(v + noise, 0, 255)); };
            bool stripe = (x / 37 + y / 53) % 5 == 0;
            std::uint8_t alpha = x < 600 ? 0 : x < 1200 ? std::uint8_t((x - 600) * 255 / 600) : 255;
            row[x] = {channel(stripe ? 250 : x * 255 / picture_width), channel(y * 255 / picture_height),
                      channel(stripe ? 10 : 128 + (x - y) % 100), alpha};
        }
    }
    return image;
}

double seconds_of(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median_seconds(int repeat, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) times.push_back(seconds_of(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A /proc/self/status field in bytes (VmRSS, VmHWM).
double status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) * 1024;
    return 0;
}

// The median of at least `least` runs, and of more while they take less than a second in all.
double median_seconds_for(int least, const std::function<void()>& work) {
    std::vector<double> times;
    for (double total = 0; int(times.size()) < least || (total < 1 && times.size() < 200);) {
        times.push_back(seconds_of(work));
        total += times.back();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::vector<Size> icon_sizes() {
    std::vector<Size> sizes;
    for (int s : SIZES) sizes.push_back({s, s});
    return sizes;
}

// What _crop(320) reads and where it lays it, worked out as _crop does, so that Pillow can do the
// same: the whole-pixel source box [left, right) × [top, bottom), resized to width × height and
// pasted at (x, y).
struct Placement {
    int left, top, right, bottom, x, y, width, height;
};

Placement placement(const CropModel& model) {
    double x0 = model._off.x, y0 = model._off.y, zoom = model._zoom;
    double sx0 = std::max(0.0, x0), sy0 = std::max(0.0, y0);
    double sx1 = std::min(double(model._src.width()), x0 + EDITOR_SIZE / zoom);
    double sy1 = std::min(double(model._src.height()), y0 + EDITOR_SIZE / zoom);
    ImageView region = crop(model._src, {sx0, sy0, sx1, sy1});
    auto at = region.row(0) - model._src.data();
    int left = int(at % model._src.width()), top = int(at / model._src.width());
    return {left,
            top,
            left + region.width(),
            top + region.height(),
            int((sx0 - x0) * zoom),
            int((sy0 - y0) * zoom),
            std::max(1, int((sx1 - sx0) * zoom)),
            std::max(1, int((sy1 - sy0) * zoom))};
}

// One redraw of the crop editor: what it shows, and each of the five images in the bytes that the
// window hands to AlphaBlend.
void redraw(const CropModel& model, std::vector<std::uint8_t>& bytes) {
    CropView view = render_crop_view(model);
    std::uint8_t* out = bytes.data();
    for (const Image* image : {&view.editor, &view.preview, &view.small[0], &view.small[1], &view.small[2]}) {
        to_premultiplied_bgra(*image, out);
        out += 4 * std::size_t(image->width()) * image->height();
    }
}

// crop_redraw_<case>_t<threads> lines, and crop_redraw_<case>_box with the placement for Pillow.
void measure_crop_redraw(const Image& picture) {
    int all = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::uint8_t> bytes(4 * std::size_t(EDITOR_SIZE * EDITOR_SIZE + PREVIEW_SIZE * PREVIEW_SIZE));
    for (int s : SMALL_PREVIEW_SIZES) bytes.resize(bytes.size() + 4 * s * s);
    CropModel model(picture);
    struct Case {
        const char* name;
        int percent;  // 0: the fit zoom itself
    };
    for (Case c : {Case{"fit", 0}, Case{"zoom10", 10}}) {
        model._center();
        if (c.percent) model._zc(c.percent);
        Placement p = placement(model);
        std::printf("crop_redraw_%s_box %d %d %d %d %d %d %d %d\n", c.name, p.left, p.top, p.right, p.bottom,
                    p.x, p.y, p.width, p.height);
        for (int threads : {1, 2, 4, all}) {
            set_thread_limit(threads);
            redraw(model, bytes);  // the helper threads started and the pages touched
            std::printf("crop_redraw_%s_t%d %.5f\n", c.name, threads,
                        median_seconds_for(11, [&] { redraw(model, bytes); }));
        }
    }
    set_thread_limit(0);
}

int measure(const std::string& raw_path, int repeat) {
    double baseline = status_bytes("VmRSS:");
    Image picture = synthetic_picture();
    double decoded = double(picture.width()) * picture.height() * sizeof(Rgba);
    // The first run sets the high-water mark; nothing larger has been allocated before it.
    double first = seconds_of([&] { resize_each(picture, icon_sizes()); });
    double peak = status_bytes("VmHWM:") - baseline;

    double six = std::min(first, median_seconds(repeat, [&] { resize_each(picture, icon_sizes()); }));

    CropModel model(picture);
    model._zoom = 0.1;
    model._off = {1400, 400};  // the viewport covers (1400, 400)–(4600, 3600)
    double crop = median_seconds(repeat * 4, [&] { model._crop(EDITOR_SIZE); });
    double thumb = median_seconds(repeat * 4, [&] { make_checker_thumbnail(picture); });
    measure_crop_redraw(picture);

    if (!raw_path.empty()) {
        std::ofstream raw(raw_path, std::ios::binary);
        raw.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(decoded));
        if (!raw) throw std::runtime_error("cannot write " + raw_path);
    }
    std::printf("six_sizes %.4f\ncrop_render %.4f\nthumbnail %.4f\npeak_memory_ratio %.2f\n", six, crop,
                thumb, peak / decoded);
    return 0;
}

std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open '" + path + "'");
    return {std::istreambuf_iterator<char>(in), {}};
}

// Host paths, not Windows ones: the native build's os:: is the simulated machine.
int convert(const std::string& in_path, const std::string& out_path) {
    std::string bytes;
    Image picture;
    std::string ico;
    double read = seconds_of([&] { bytes = read_host_file(in_path); });
    double decode = seconds_of([&] { picture = decode_picture(bytes); });
    double encode = seconds_of([&] { ico = encode_ico(picture); });
    std::ofstream out(out_path, std::ios::binary);
    out.write(ico.data(), std::streamsize(ico.size()));
    if (!out) throw std::runtime_error("Cannot write '" + out_path + "'");
    std::printf("%s: %d × %d, read %.3f s, decode %.3f s, six sizes and encoding %.3f s, %zu bytes written\n",
                in_path.c_str(), picture.width(), picture.height(), read, decode, encode, ico.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "--ico") return convert(args[1], args[2]);
        std::string raw;
        int repeat = 5;
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--raw")
                raw = args[i + 1];
            else if (args[i] == "--repeat")
                repeat = std::max(1, std::stoi(args[i + 1]));
            else
                throw std::invalid_argument("unknown option " + args[i]);
        }
        if (args.size() % 2)
            throw std::invalid_argument("usage: brisvale_bench [--raw PATH] [--repeat N] | --ico IN OUT");
        return measure(raw, repeat);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brisvale_bench: %s\n", e.what());
        return 1;
    }
}
