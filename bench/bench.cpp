// Times the image work that the user waits for, on a synthetic 6000 × 4000 RGBA picture, for
// scripts/bench, which runs the same work in Pillow and libvips and interleaves all of them run by
// run. The work:
//   icon_sizes          the nine Lanczos reductions of an icon (resize_each over SIZES)
//   crop_render         the crop editor's worst render: _crop(320) at zoom 0.1, a 3200 × 3200 square
//   thumbnail           make_checker_thumbnail
//   crop_redraw_<case>  one redraw of the crop editor (render_crop_view and its five images as
//                       premultiplied BGRA) at the fit zoom ("fit") and at zoom 0.1 ("zoom10")
//   ico FILE OUT        a picture file turned into a nine-size icon file: read, decode, nine sizes,
//                       encode, write, as the folder apply pipeline does it
//   recolour            one change of colour: the system's folder icon, all nine sizes, recoloured
//                       (the next colour of the palette each run)
//   recolour_picture    the same with a framed 256 picture laid on the folder from 24 pixels up
//                       (its panels found and its sizes made once, before: IconColouring)
//   colouring_picture   that preparation: the front panels found, the picture resized and rounded
//
//   brisvale_bench --serve      reads commands from standard input, one a line, and answers each
//                               with one line:
//       raw PATH                writes the synthetic picture there as raw RGBA bytes; "ok"
//       box CASE                the placement of a crop_redraw case, for Pillow to do the same
//       threads N               at most N threads from now on (0: every core); "ok"
//       isa N                   the resampler's inner loops from now on: the Nth of resample_isas()
//                               (0 the plain loops, …), or "none" when there are fewer; without
//                               it, the best
//       run WORK [ARGS]         runs the work once; its seconds, then for ico the phases
//   brisvale_bench --ico IN OUT converts one picture file in this fresh process and prints the
//                               phases and the peak memory above the process's size before it
//   brisvale_bench --cli-icon IN OUT     the icon that brisvale-cli folder apply makes of a
//                               picture file: framed as the crop editor first shows it while it is
//                               decoded, saved as the PNG handed to the folder pipeline, which
//                               opens it and writes the icon
//   brisvale_bench --editor-icon IN OUT  the crop editor's "Use this icon" at once: the picture
//                               opened, its 256 render as the editor's result, written as an icon
//   brisvale_bench --decode IN  opens and decodes the picture file, nothing more
//   brisvale_bench --decode-rows IN  the decoder's own pass over the rows (codec::decode_rows) as
//                               it reads the file through PictureFile, as the product does, each
//                               band dropped as it comes: the floor of any work on the picture
//   brisvale_bench --photo W H SEED OUT  writes a photo-like W × H picture as a binary PPM
// The last five print their seconds; they are timed as whole processes by bench/compare.py, with
// BRISVALE_THREADS holding them to a thread count. Natively the product's files live on the
// simulated Windows, whose drive C: is a host folder: the picture is linked into it before and the
// icon taken out after, outside the time printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#endif

#include "icon_images/coloured_icon.h"
#include "icon_images/crop_model.h"
#include "icon_images/crop_view.h"
#include "icon_images/display.h"
#include "icon_images/ico.h"
#include "icon_images/parallel.h"
#include "icon_images/picture.h"
#include "icon_images/picture_file.h"
#include "icon_images/resample.h"
#include "icon_images/resample_isa.h"
#include "icon_images/thumbnail.h"
#include "platform/os.h"
#ifndef _WIN32
#include "platform/simulated/machine.h"
#endif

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

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds_of(const std::function<void()>& work) {
    double start = now_seconds();
    work();
    return now_seconds() - start;
}

// The process's resident size now and at its highest, in bytes.
struct Memory {
    double now, peak;
};

Memory memory() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {double(counters.WorkingSetSize), double(counters.PeakWorkingSetSize)};
#else
    Memory m{0, 0};
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        auto field = [&](const char* name) {
            return line.rfind(name, 0) == 0 ? std::stod(line.substr(6)) * 1024 : -1;
        };
        if (double v = field("VmRSS:"); v >= 0) m.now = v;
        if (double v = field("VmHWM:"); v >= 0) m.peak = v;
    }
    return m;
#endif
}

// A file as the product reads it: on Windows through the real backend (a Windows path), natively
// straight from the host (the native os:: is the simulated machine).
std::string read_picture_file(const std::string& path) {
#ifdef _WIN32
    return os::read_file(path);
#else
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string bytes(std::size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (!in) throw std::runtime_error("cannot read " + path);
    return bytes;
#endif
}

void write_icon_file(const std::string& path, const std::string& bytes) {
#ifdef _WIN32
    os::write_file(path, bytes);
#else
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
#endif
}

// One conversion, phase by phase: read, decode, nine sizes and encoding, write.
struct Phases {
    double read, decode, encode, write;
    int width, height;
    double total() const { return read + decode + encode + write; }
};

Phases convert(const std::string& in_path, const std::string& out_path) {
    Phases p{};
    std::string ico;
    {
        std::string bytes;
        Image picture;
        p.read = seconds_of([&] { bytes = read_picture_file(in_path); });
        // Read whole here, the bytes freed once decoded; open_picture reads through the codec's
        // source instead and holds no copy of the file.
        p.decode = seconds_of([&] {
            picture = decode_picture(bytes);
            std::string().swap(bytes);
        });
        p.encode = seconds_of([&] { ico = encode_ico(picture); });
        p.width = picture.width();
        p.height = picture.height();
    }
    p.write = seconds_of([&] { write_icon_file(out_path, ico); });
    return p;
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

// The system's folder icon (natively the simulated Windows' drawing, under Wine Wine's own) and a
// framed picture to lay on it, read and prepared once, as a window that offers colours would; each
// run takes the palette's next colour.
struct Colouring {
    std::vector<Image> folder = system_icon(os::StockIcon::folder);
    Image picture = resize(synthetic_picture(), 256, 256);
    IconColouring plain{folder}, with_picture{folder, picture};
    std::size_t next = 0;
    Colour colour() { return PALETTE[next++ % PALETTE.size()].colour; }
};

// The synthetic picture and the crop model made of it, once, when a command first needs them.
struct Scene {
    Image picture = synthetic_picture();
    CropModel model{picture};
    std::vector<std::uint8_t> bytes;

    Scene() {
        std::size_t n = EDITOR_SIZE * EDITOR_SIZE + PREVIEW_SIZE * PREVIEW_SIZE;
        for (int s : SMALL_PREVIEW_SIZES) n += std::size_t(s) * s;
        bytes.resize(4 * n);
    }
    // The model as a crop_redraw case has it: "fit" (the zoom that fits the picture) or "zoom10".
    const CropModel& redraw_case(const std::string& name) {
        if (name != "fit" && name != "zoom10") throw std::invalid_argument("no crop_redraw case " + name);
        model._center();
        if (name == "zoom10") model._zc(10);
        return model;
    }
    // The crop_render case: zoom 0.1 with the viewport on (1400, 400)–(4600, 3600).
    const CropModel& render_case() {
        model._zoom = 0.1;
        model._off = {1400, 400};
        return model;
    }
};

std::string answer(std::unique_ptr<Scene>& scene, const std::string& line) {
    std::istringstream in(line);
    std::string command, name;
    in >> command;
    auto need_scene = [&]() -> Scene& {
        if (!scene) scene = std::make_unique<Scene>();
        return *scene;
    };
    char text[256];
    if (command == "threads") {
        int n = 0;
        in >> n;
        set_thread_limit(n);
        return "ok";
    }
    if (command == "isa") {
        std::size_t n = 0;
        in >> n;
        std::vector<ResampleIsa> isas = resample_isas();
        if (n >= isas.size()) return "none";
        use_resample_isa(isas[n]);
        return "ok";
    }
    if (command == "raw") {
        std::string path;
        in >> path;
        const Image& picture = need_scene().picture;
        std::ofstream raw(path, std::ios::binary);
        raw.write(reinterpret_cast<const char*>(picture.data()),
                  std::streamsize(4 * std::size_t(picture.width()) * picture.height()));
        if (!raw) throw std::runtime_error("cannot write " + path);
        return "ok";
    }
    if (command == "box") {
        in >> name;
        Placement p = placement(need_scene().redraw_case(name));
        std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d", p.left, p.top, p.right, p.bottom, p.x,
                      p.y, p.width, p.height);
        return text;
    }
    if (command != "run") throw std::invalid_argument("unknown command " + command);
    in >> name;
    if (name == "ico") {
        std::string in_path, out_path;
        in >> in_path >> out_path;
        Phases p = convert(in_path, out_path);
        std::snprintf(text, sizeof text, "%.6f read %.6f decode %.6f encode %.6f write %.6f", p.total(),
                      p.read, p.decode, p.encode, p.write);
        return text;
    }
    if (name == "colouring_picture") {
        static const Colouring colouring;
        const double seconds = seconds_of([&] { IconColouring(colouring.folder, colouring.picture); });
        std::snprintf(text, sizeof text, "%.6f", seconds);
        return text;
    }
    if (name == "recolour" || name == "recolour_picture") {
        static Colouring colouring;
        const Colour colour = colouring.colour();
        const double seconds =
            seconds_of([&] { (name == "recolour" ? colouring.plain : colouring.with_picture).in(colour); });
        std::snprintf(text, sizeof text, "%.6f", seconds);
        return text;
    }
    Scene& s = need_scene();
    double seconds;
    if (name == "icon_sizes") {
        seconds = seconds_of([&] { resize_each(s.picture, icon_sizes()); });
    } else if (name == "crop_render") {
        const CropModel& model = s.render_case();
        seconds = seconds_of([&] { model._crop(EDITOR_SIZE); });
    } else if (name == "thumbnail") {
        seconds = seconds_of([&] { make_checker_thumbnail(s.picture); });
    } else if (name.rfind("crop_redraw_", 0) == 0) {
        const CropModel& model = s.redraw_case(name.substr(12));
        seconds = seconds_of([&] { redraw(model, s.bytes); });
    } else {
        throw std::invalid_argument("unknown work " + name);
    }
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

int serve() {
    std::unique_ptr<Scene> scene;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line == "quit") break;
        std::string reply;
        try {
            reply = answer(scene, line);
        } catch (const std::exception& e) {
            reply = std::string("error ") + e.what();
        }
        std::printf("%s\n", reply.c_str());
        std::fflush(stdout);
    }
    return 0;
}

int convert_once(const std::string& in_path, const std::string& out_path) {
    Memory before = memory();
    Phases p = convert(in_path, out_path);
    Memory after = memory();
    double decoded = 4.0 * p.width * p.height;
    std::printf("%s: %d × %d, read %.3f s, decode %.3f s, nine sizes and encoding %.3f s, write %.3f s\n",
                in_path.c_str(), p.width, p.height, p.read, p.decode, p.encode, p.write);
    std::printf("peak %.0f decoded %.0f ratio %.3f\n", after.peak - before.now, decoded,
                (after.peak - before.now) / decoded);
    return 0;
}

// ---- Photo-like pictures -------------------------------------------------------------------
// Everything below is a function of the seed and the pixel, so that the same arguments give the
// same picture everywhere: smooth fields (sky, ground, colour) and a few octaves of texture in
// units of the picture, finer octaves in pixels (a camera resolves detail at its own pixel size at
// any resolution), shapes with sharp anti-aliased edges, a vignette and sensor grain.

std::uint32_t hash3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double unit(std::uint32_t h) {
    return (h >> 8) * (1.0 / 16777216.0);
}

// Smoothly interpolated lattice values in [0, 1).
double value_noise(double x, double y, std::uint32_t key) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = std::uint32_t(std::int64_t(fx)), iy = std::uint32_t(std::int64_t(fy));
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double v00 = unit(hash3(ix, iy, key)), v10 = unit(hash3(ix + 1, iy, key));
    const double v01 = unit(hash3(ix, iy + 1, key)), v11 = unit(hash3(ix + 1, iy + 1, key));
    const double a = v00 + (v10 - v00) * tx, b = v01 + (v11 - v01) * tx;
    return a + (b - a) * ty;
}

// Octaves from a period of `coarsest` pixels down to 2, each `persistence` times the one before;
// about 0 on average, within ±1.
double texture(double x, double y, double coarsest, double persistence, std::uint32_t key) {
    double sum = 0, weight = 0, amplitude = 1;
    for (double period = coarsest; period >= 2; period /= 2, amplitude *= persistence, ++key) {
        sum += amplitude * (value_noise(x / period, y / period, key) - 0.5);
        weight += amplitude;
    }
    return 2 * sum / weight;
}

struct Shape {
    int kind;               // 0 disc, 1 box turned by `angle`, 2 ring
    double cx, cy, rx, ry;  // in pixels
    double angle;
    double r, g, b;     // its colour, 0..1
    std::uint32_t key;  // its texture
};

std::vector<Shape> scene_shapes(int width, int height, std::uint32_t seed) {
    std::vector<Shape> shapes;
    std::uint32_t n = 0;
    auto next = [&] { return unit(hash3(seed, 0xA5A5u, n++)); };
    for (int i = 0; i < 28; ++i) {
        Shape s{};
        s.kind = int(next() * 3);
        s.cx = next() * width;
        s.cy = (0.15 + 0.85 * next()) * height;
        s.rx = (0.01 + 0.08 * next()) * width;
        s.ry = s.kind == 1 ? (0.01 + 0.15 * next()) * height : s.rx * (0.6 + 0.5 * next());
        s.angle = (next() - 0.5) * 0.6;
        s.r = 0.1 + 0.85 * next();
        s.g = 0.1 + 0.85 * next();
        s.b = 0.1 + 0.85 * next();
        s.key = hash3(seed, std::uint32_t(i), 77);
        shapes.push_back(s);
    }
    return shapes;
}

// How much of the pixel at (x, y) the shape covers: its signed distance in pixels, one pixel of
// anti-aliasing across the edge.
double coverage(const Shape& s, double x, double y) {
    const double dx = x - s.cx, dy = y - s.cy;
    double distance;
    if (s.kind == 1) {
        const double c = std::cos(s.angle), si = std::sin(s.angle);
        const double u = std::abs(dx * c + dy * si) - s.rx, v = std::abs(-dx * si + dy * c) - s.ry;
        distance = std::max(u, v);
    } else {
        const double r = std::hypot(dx / s.rx, dy / s.ry);
        distance = (r - 1) * std::min(s.rx, s.ry);
        if (s.kind == 2)
            distance = std::abs(distance + 0.15 * std::min(s.rx, s.ry)) - 0.15 * std::min(s.rx, s.ry);
    }
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

void photo_rows(int width, int height, std::uint32_t seed, const std::vector<Shape>& shapes, int y0, int y1,
                std::uint8_t* out) {
    const double scale = width / 4.0;
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = out + 3 * std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            // The horizon wanders; sky above with soft clouds, textured ground below.
            const double horizon = 0.42 + 0.1 * (value_noise(u * 5, 0.5, seed + 1) - 0.5) +
                                   0.02 * (value_noise(u * 40, 0.5, seed + 2) - 0.5);
            const double fine = texture(x, y, scale, 0.62, seed + 10);
            // Foliage, fabric, gravel: detail of a few pixels to a few dozen.
            const double detail = texture(x, y, 48, 1.0, seed + 20);
            double r, g, b;
            if (v < horizon) {
                const double t = v / horizon;
                const double cloud = std::max(0.0, texture(x, y * 2.5, scale, 0.5, seed + 30) * 1.6);
                r = 0.35 + 0.4 * t + 0.5 * cloud;
                g = 0.5 + 0.3 * t + 0.45 * cloud;
                b = 0.85 - 0.1 * t + 0.3 * cloud;
                const double l = 1 + 0.04 * fine + 0.04 * detail;
                r *= l, g *= l, b *= l;
            } else {
                const double t = (v - horizon) / (1 - horizon);
                const double hue = value_noise(u * 3, v * 3, seed + 3);
                r = 0.3 + 0.25 * hue + 0.1 * t;
                g = 0.35 + 0.15 * (1 - hue);
                b = 0.15 + 0.1 * t;
                const double l = 1 + 0.45 * fine + 1.4 * detail;
                r *= l, g *= l, b *= l;
            }
            for (const Shape& s : shapes) {
                const double reach = std::max(s.rx, s.ry) * 1.5 + 1;
                if (std::abs(x - s.cx) > reach || std::abs(y - s.cy) > reach) continue;
                const double c = coverage(s, x + 0.5, y + 0.5);
                if (c <= 0) continue;
                const double l =
                    0.75 + 0.25 * (1 - v) + 0.25 * texture(x, y, scale / 4, 0.6, s.key) + 0.6 * detail;
                r += (s.r * l - r) * c;
                g += (s.g * l - g) * c;
                b += (s.b * l - b) * c;
            }
            const double dx = u - 0.5, dy = v - 0.5, vignette = 1 - 0.5 * (dx * dx + dy * dy);
            // Grain: about Gaussian (three uniforms), mostly in brightness, a little in colour.
            const std::uint32_t h = hash3(std::uint32_t(x), std::uint32_t(y), seed + 99);
            const double grain =
                (unit(h) + unit(hash3(h, 1, 2)) + unit(hash3(h, 3, 4)) - 1.5) * 2 * 2.4 / 255;
            const double tint = (unit(hash3(h, 5, 6)) - 0.5) * 1.6 / 255;
            auto level = [&](double c, double extra) {
                return std::uint8_t(std::clamp(std::lround(255 * (c * vignette + grain + extra)), 0L, 255L));
            };
            row[3 * x] = level(r, tint);
            row[3 * x + 1] = level(g, 0);
            row[3 * x + 2] = level(b, -tint);
        }
    }
}

int write_photo(int width, int height, std::uint32_t seed, const std::string& path) {
    if (width < 1 || height < 1) throw std::invalid_argument("a photo needs a size");
    std::vector<std::uint8_t> pixels(3 * std::size_t(width) * height);
    const std::vector<Shape> shapes = scene_shapes(width, height, seed);
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            photo_rows(width, height, seed, shapes, height * t / threads, height * (t + 1) / threads,
                       pixels.data());
        });
    for (std::thread& worker : workers) worker.join();
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return 0;
}

// ---- The product's own paths, each in a fresh process ----------------------------------------

// Where the product's calls find the picture and leave the icon: on Windows the files themselves;
// natively the simulated drive C:, the picture hard-linked into its host folder (copied where no
// link can be made) and the icon moved out when done, its host folder removed at the end.
class ProductFiles {
public:
    ProductFiles(const std::string& in, const std::string& out) : out_(out) {
#ifdef _WIN32
        in_ = in;
        icon_ = out;
#else
        namespace fs = std::filesystem;
        const std::string folder = "C:\\bench";
        os::create_folders(folder);
        in_ = folder + "\\" + fs::path(in).filename().string();
        icon_ = folder + "\\icon.ico";
        const fs::path host = sim::host_path(in_);
        std::error_code not_linked;
        fs::create_hard_link(fs::absolute(in), host, not_linked);
        if (not_linked) fs::copy_file(in, host, fs::copy_options::overwrite_existing);
#endif
        png_ = os::temp_folder() + "\\brisvale_bench_folder_icon.png";
    }
    ~ProductFiles() {
#ifndef _WIN32
        std::error_code ignored;
        std::filesystem::remove_all(sim::host_path("C:\\"), ignored);
#endif
    }
    ProductFiles(const ProductFiles&) = delete;
    ProductFiles& operator=(const ProductFiles&) = delete;

    const std::string& in() const {
        return in_;
    }
    const std::string& icon() const {
        return icon_;
    }
    // Where the CLI leaves the framed picture for the folder pipeline: in the temporary folder.
    const std::string& png() const {
        return png_;
    }

    // The icon where it was asked for, and the PNG gone.
    void finish(bool png) {
        if (png) os::delete_file(png_);
#ifndef _WIN32
        if (!out_.empty())
            std::filesystem::copy_file(sim::host_path(icon_), out_,
                                       std::filesystem::copy_options::overwrite_existing);
#endif
    }

private:
    std::string in_, icon_, png_, out_;
};

// brisvale-cli folder apply's icon, the calls that cli.cpp's with_prepared_icon makes with save_png
// (the picture framed as it is decoded, as the crop editor first shows it over "transparent":
// open_framed), then the folder pipeline's prepare_icon (the PNG opened and the icon written). When
// the CLI's path changes, this follows it.
void cli_icon(const ProductFiles& files) {
    save_png(open_framed(files.in(), "transparent"), files.png());
    image_to_ico(open_picture(files.png()), files.icon());
}

// "Use this icon" in the crop editor as it opened: the tool window's picture (open_picture, shared),
// the editor's model of it fitted as it opens (its zoom slider set to the fit percent), its result
// _crop(256), written as the drive tool writes its result.
void editor_icon(const ProductFiles& files) {
    const auto picture = std::make_shared<const Image>(open_picture(files.in()));
    CropModel model(picture);
    model._zc(std::clamp(model._center(), model.lowest_percent(), 500));
    image_to_ico(model._crop(256), files.icon());
}

// Takes the rows and keeps none of them.
class DroppedRows final : public codec::RowSink {
public:
    bool begin(int w, int h, int, bool) override {
        width = w, height = h;
        return true;
    }
    void rows(const Rgba*, int) override {}
    void whole(codec::Picture picture) override { width = picture.width, height = picture.height; }
    int width = 0, height = 0;
};

int product_path(const std::string& mode, const std::string& in, const std::string& out) {
    ProductFiles files(in, out);
    int width = 0, height = 0;
    const double seconds = seconds_of([&] {
        if (mode == "--decode-rows") {
            PictureFile source(files.in());
            DroppedRows rows;
            codec::decode_rows(source, rows);
            width = rows.width;
            height = rows.height;
        } else if (mode == "--decode") {
            const Image picture = open_picture(files.in());
            width = picture.width();
            height = picture.height();
        } else if (mode == "--cli-icon") {
            cli_icon(files);
        } else {
            editor_icon(files);
        }
    });
    const bool decoding = mode == "--decode" || mode == "--decode-rows";
    if (!decoding) files.finish(mode == "--cli-icon");
    std::printf("%.6f", seconds);
    if (decoding) std::printf(" %d %d", width, height);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "--ico") return convert_once(args[1], args[2]);
        if (args.size() == 1 && args[0] == "--serve") return serve();
        if (args.size() == 3 && (args[0] == "--cli-icon" || args[0] == "--editor-icon"))
            return product_path(args[0], args[1], args[2]);
        if (args.size() == 2 && (args[0] == "--decode" || args[0] == "--decode-rows"))
            return product_path(args[0], args[1], "");
        if (args.size() == 5 && args[0] == "--photo")
            return write_photo(std::stoi(args[1]), std::stoi(args[2]), std::uint32_t(std::stoul(args[3])),
                               args[4]);
        throw std::invalid_argument(
            "usage: brisvale_bench --serve | --ico IN OUT | --cli-icon IN OUT | --editor-icon IN OUT | "
            "--decode IN | --decode-rows IN | --photo W H SEED OUT");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brisvale_bench: %s\n", e.what());
        return 1;
    }
}
