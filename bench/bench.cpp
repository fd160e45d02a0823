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
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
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
#include "icon_images/resample.h"
#include "icon_images/resample_isa.h"
#include "icon_images/thumbnail.h"
#include "platform/os.h"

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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "--ico") return convert_once(args[1], args[2]);
        if (args.size() == 1 && args[0] == "--serve") return serve();
        throw std::invalid_argument("usage: brisvale_bench --serve | --ico IN OUT");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brisvale_bench: %s\n", e.what());
        return 1;
    }
}
