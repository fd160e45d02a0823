#!/usr/bin/python3
"""Times our image work, Pillow's and libvips' on the same inputs, interleaved run by run, and prints
the comparison.

    compare.py BENCH WORK_DIR [WINE_BENCH]

BENCH is brisvale_bench (native), run as a server ("--serve") so that each of our runs is timed in
its own process without start-up; Pillow (Debian's python3-pil) and libvips (Debian's libvips42,
called in this process through ctypes, as no Python binding is packaged) run here. WINE_BENCH, when
given, is brisvale_bench.exe: the end-to-end conversions are then also timed under Wine, through
the Windows Imaging Component, the product's own decode path (WINEPREFIX from the environment).

Every figure is the median of RUNS runs; in each run every implementation of every piece of work
runs once, in an order that rotates from run to run, so that a busy moment of the machine falls on
all of them alike. Ours and libvips run with 1 thread and with every core; Pillow has one thread.
The spread column is the widest interquartile range over the median among the implementations of
a row: the noise of the machine. One-thread work (Pillow's, and ours and libvips' with one thread)
runs with the threads of both processes held to one and the same core, so that no implementation gains or
loses by the core it lands on: on this machine some cores run the same work at two thirds of the
speed of others.

Pillow is used as a careful user would: the picture premultiplied once for the nine sizes, a JPEG's
RGB resized as it is, no copies before a thumbnail. libvips runs at its defaults (`vips_resize`
with its default reducing gap, which shrinks by whole factors before Lanczos; it does not
premultiply, which only flatters it; `vips_thumbnail_image` for the thumbnail).

The last line printed is machine-readable:
    ratio icon_sizes=… icon_sizes_1t=… crop_render=… thumbnail=… ico_png=… ico_jpeg=… peak=…
          crop_redraw_fit_ms=… crop_redraw_zoom10_ms=… recolour_ms=… recolour_1t_ms=…
          recolour_picture_ms=…
          ico_jpeg_vs_decode=… ico_jpeg_vs_vipsthumbnail=… cli_peak_mb=…
(ours / Pillow, ours with every core unless _1t; peak is the largest peak memory of our end-to-end
conversions, natively and under Wine, over the decoded picture's size; the times are ours, natively,
in milliseconds: one crop editor redraw, and one change of colour of the folder icon's nine sizes).
The last three come from bench/photo_paths.py, run after the rest: the user's own paths from a
photo-like picture file to an icon, each a whole process, beside the best of Pillow and libvips
(with shrink-on-load and sequential access): on the 24-megapixel JPEG, brisvale-cli folder apply's
icon over our bare decode with one thread, and over vipsthumbnail (the 256 alone) with every core,
and that icon's peak memory in MB (natively, the process's maximum resident size).
"""

import ctypes
import os
import statistics
import subprocess
import sys
import time

from PIL import Image

import photo_paths

SIZES = [256, 128, 64, 48, 40, 32, 24, 20, 16]
EDITOR_SIZE = 320
PREVIEW_SIZES = [128, 48, 32, 16]
WIDTH, HEIGHT = 6000, 4000
RUNS = 7
COLOUR_WORKS = ("recolour", "recolour_picture", "colouring_picture")
ALL = os.cpu_count()


ALL_CORES = os.sched_getaffinity(0)
ONE_CORE = {max(ALL_CORES)}


def held_to_one_core(run, pids=()):
    """run() with every thread of this process and of pids on ONE_CORE."""
    def threads():
        return [int(t) for pid in ["self"] + [str(p) for p in pids] for t in os.listdir(f"/proc/{pid}/task")]

    def held():
        for tid in threads():
            os.sched_setaffinity(tid, ONE_CORE)
        try:
            return run()
        finally:
            for tid in threads():
                os.sched_setaffinity(tid, ALL_CORES)
    return held


class Ours:
    """brisvale_bench --serve: one command a line, one answer a line."""

    def __init__(self, command, to_path=lambda p: p):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.to_path = to_path

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer or answer.startswith("error"):
            raise RuntimeError(f"brisvale_bench: {line}: {answer or 'no answer'}")
        return answer

    def runner(self, threads, work, *paths):
        def run():
            self.ask(f"threads {threads}")
            return float(self.ask(" ".join(["run", work] + [self.to_path(p) for p in paths])).split()[0])
        # The server's main thread does one-thread work itself.
        return held_to_one_core(run, [self.process.pid]) if threads == 1 else run

    def close(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.close()
        self.process.wait()


def timed(work):
    """Pillow's work, which has one thread."""
    def run():
        start = time.perf_counter()
        work()
        return time.perf_counter() - start
    return held_to_one_core(run)


# Pillow, as a careful user would write it.

def pillow_icon_sizes(picture):
    premultiplied = picture.convert("RGBa")
    return [premultiplied.resize((s, s), Image.LANCZOS).convert("RGBA") for s in SIZES]


def pillow_crop_render(picture):
    # _crop(320) at zoom 0.1 with the viewport at (1400, 400): a 3200 × 3200 source square.
    canvas = Image.new("RGBA", (EDITOR_SIZE, EDITOR_SIZE), (0, 0, 0, 0))
    region = picture.crop((1400, 400, 4600, 3600)).resize((EDITOR_SIZE, EDITOR_SIZE), Image.LANCZOS)
    canvas.paste(region, (0, 0), region)
    return canvas


def checkerboard(size, cell=8):
    # One pixel per cell, light where (column + row) is even, then each pixel blown up to a cell.
    n = -(-size // cell)
    cells = Image.new("RGBA", (n, n))
    cells.putdata([(200, 200, 200, 255) if (i + j) % 2 == 0 else (160, 160, 160, 255)
                   for j in range(n) for i in range(n)])
    return cells.resize((n * cell, n * cell), Image.NEAREST).crop((0, 0, size, size))


def pillow_thumbnail(picture):
    # thumbnail() works in place, so it would need a copy of the whole picture: resize to its size.
    w, h = picture.size
    share = lambda side, full: max(1, (2 * side * 96 + full) // (2 * full))  # as ours rounds
    size = (96, share(h, w)) if w >= h else (share(w, h), 96)
    small = picture.resize(size, Image.LANCZOS)
    board = checkerboard(96)
    board.paste(small, ((96 - small.width) // 2, (96 - small.height) // 2), small)
    return board


def pillow_crop_redraw(picture, placement):
    # _crop(320) on "transparent", then the editor image and the four previews over their boards,
    # and the bytes for display. The boards are opaque, so the composites are too and their BGRA
    # bytes are premultiplied as they stand.
    left, top, right, bottom, x, y, w, h = placement
    box = (left, top, right, bottom)
    region = picture if box == (0, 0) + picture.size else picture.crop(box)  # no copy of the whole
    region = region.resize((w, h), Image.LANCZOS)
    canvas = Image.new("RGBA", (EDITOR_SIZE, EDITOR_SIZE), (0, 0, 0, 0))
    canvas.paste(region, (x, y), region)
    views = [Image.alpha_composite(checkerboard(EDITOR_SIZE), canvas)]
    premultiplied = canvas.convert("RGBa")
    for s in PREVIEW_SIZES:
        small = premultiplied.resize((s, s), Image.LANCZOS).convert("RGBA")
        views.append(Image.alpha_composite(checkerboard(s), small))
    return [view.tobytes("raw", "BGRA") for view in views]


def pillow_ico(path, out):
    picture = Image.open(path)
    picture.load()
    if picture.mode == "RGB":  # opaque: nothing to premultiply, three channels to resize
        images = [picture.resize((s, s), Image.LANCZOS).convert("RGBA") for s in SIZES]
    else:
        if picture.mode != "RGBA":
            picture = picture.convert("RGBA")
        images = pillow_icon_sizes(picture)
    images[0].save(out, format="ICO", sizes=[(s, s) for s in SIZES], append_images=images[1:])


# The peak memory of one conversion in a fresh Python, above its size once Pillow is imported.
PILLOW_PEAK = r"""
import sys
sys.path.insert(0, sys.argv[3])
from compare import pillow_ico
from PIL import IcoImagePlugin, JpegImagePlugin, PngImagePlugin
def status():
    fields = dict(line.split(":", 1) for line in open("/proc/self/status"))
    return {k: int(fields[k].split()[0]) * 1024 for k in ("VmRSS", "VmHWM")}
before = status()["VmRSS"]
pillow_ico(sys.argv[1], sys.argv[2])
print(status()["VmHWM"] - before)
"""


class Vips:
    """libvips through its C interface, in this process."""

    def __init__(self, raw):
        self.lib = ctypes.CDLL("libvips.so.42")
        self.glib = ctypes.CDLL("libglib-2.0.so.0")
        self.gobject = ctypes.CDLL("libgobject-2.0.so.0")
        if self.lib.vips_init(b"compare.py"):
            raise RuntimeError("vips_init failed")
        self.lib.vips_cache_set_max(0)  # no run may reuse another's results
        self.lib.vips_image_new_from_memory.restype = ctypes.c_void_p
        self.lib.vips_image_write_to_memory.restype = ctypes.c_void_p
        self.raw = raw  # the image below reads it in place
        self.picture = ctypes.c_void_p(self.lib.vips_image_new_from_memory(
            raw, ctypes.c_size_t(len(raw)), WIDTH, HEIGHT, 4, 0))  # 0: VIPS_FORMAT_UCHAR

    def call(self, name, image, *args):
        out = ctypes.c_void_p()
        if getattr(self.lib, name)(image, ctypes.byref(out), *args, None):
            raise RuntimeError(f"{name} failed")
        return out

    def pixels(self, image, width, height):
        size = ctypes.c_size_t()
        memory = self.lib.vips_image_write_to_memory(image, ctypes.byref(size))
        if size.value != width * height * 4:
            raise RuntimeError(f"libvips made {size.value} bytes, not {width} × {height} RGBA")
        self.glib.g_free(ctypes.c_void_p(memory))
        self.gobject.g_object_unref(image)

    def resize(self, image, width, height, in_width, in_height):
        self.pixels(self.call("vips_resize", image, ctypes.c_double(width / in_width), b"vscale",
                              ctypes.c_double(height / in_height)), width, height)

    def runner(self, threads, work):
        def run():
            self.lib.vips_concurrency_set(threads)
            start = time.perf_counter()
            work()
            return time.perf_counter() - start
        return held_to_one_core(run) if threads == 1 else run

    def icon_sizes(self):
        for s in SIZES:
            self.resize(self.picture, s, s, WIDTH, HEIGHT)

    def crop_render(self):
        region = self.call("vips_extract_area", self.picture, 1400, 400, 3200, 3200)
        self.resize(region, EDITOR_SIZE, EDITOR_SIZE, 3200, 3200)
        self.gobject.g_object_unref(region)

    def thumbnail(self):
        self.pixels(self.call("vips_thumbnail_image", self.picture, 96, b"height", 96), 96, 64)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def measure(works, runs):
    """works: {work: {implementation: run()}}; every run() returns seconds. Interleaved."""
    times = {w: {i: [] for i in impls} for w, impls in works.items()}
    for r in range(runs):
        for w, impls in works.items():
            names = list(impls)
            for i in names[r % len(names):] + names[:r % len(names)]:
                times[w][i].append(impls[i]())
    return times


def main():
    bench, folder = sys.argv[1], sys.argv[2]
    wine_bench = sys.argv[3] if len(sys.argv) > 3 else None
    raw_path = os.path.join(folder, "picture.rgba")
    ours = Ours([bench, "--serve"])
    ours.ask(f"raw {raw_path}")
    placements = {case: [int(v) for v in ours.ask(f"box {case}").split()] for case in ("fit", "zoom10")}
    with open(raw_path, "rb") as f:
        raw = f.read()
    picture = Image.frombytes("RGBA", (WIDTH, HEIGHT), raw)
    # The end-to-end inputs: the same picture as a PNG (Pillow's default compression) and as a JPEG
    # (RGB, quality 90).
    files = {"png": os.path.join(folder, "picture.png"), "jpeg": os.path.join(folder, "picture.jpg")}
    picture.save(files["png"])
    picture.convert("RGB").save(files["jpeg"], quality=90)
    vips = Vips(raw)
    wine = Ours(["wine", wine_bench, "--serve"], wine_path) if wine_bench else None

    works = {}
    for name, pillow_work, vips_work in (("icon_sizes", pillow_icon_sizes, vips.icon_sizes),
                                         ("crop_render", pillow_crop_render, vips.crop_render),
                                         ("thumbnail", pillow_thumbnail, vips.thumbnail)):
        works[name] = {"ours_1t": ours.runner(1, name), "ours": ours.runner(0, name),
                       "pillow": timed(lambda f=pillow_work: f(picture)),
                       "vips_1t": vips.runner(1, vips_work), "vips": vips.runner(ALL, vips_work)}
    redraw_threads = [1, 2, 4, 0]
    for case in ("fit", "zoom10"):
        works["crop_redraw_" + case] = {f"ours_t{t}": ours.runner(t, "crop_redraw_" + case) for t in redraw_threads}
        works["crop_redraw_" + case]["pillow"] = timed(lambda c=case: pillow_crop_redraw(picture, placements[c]))
    # Ours alone (nothing else recolours in OkLab): natively the simulated Windows' folder drawing,
    # under Wine Wine's own folder icon.
    for name in COLOUR_WORKS:
        works[name] = {"ours_1t": ours.runner(1, name), "ours": ours.runner(0, name)}
        if wine:
            works[name]["wine_1t"] = wine.runner(1, name)
            works[name]["wine"] = wine.runner(0, name)
    for kind, path in files.items():
        out = os.path.join(folder, f"{kind}.ico")
        works["ico_" + kind] = {"ours_1t": ours.runner(1, "ico", path, out), "ours": ours.runner(0, "ico", path, out),
                                "pillow": timed(lambda p=path, o=out: pillow_ico(p, o))}
        if wine:
            works["ico_" + kind]["wine_1t"] = wine.runner(1, "ico", path, out)
            works["ico_" + kind]["wine"] = wine.runner(0, "ico", path, out)

    # The first of everything touches the pages and starts the threads: not counted.
    measure(works, 1)
    times = measure(works, RUNS)
    median = {w: {i: statistics.median(t) for i, t in impls.items()} for w, impls in times.items()}
    def iqr(t):
        q = statistics.quantiles(t, n=4)
        return (q[2] - q[0]) / statistics.median(t)
    spread = {w: {i: iqr(t) for i, t in impls.items()} for w, impls in times.items()}

    # Where the end-to-end time goes: our phases, natively with every core.
    phases = {}
    for kind, path in files.items():
        ours.ask("threads 0")
        fields = ours.ask(f"run ico {path} {os.path.join(folder, kind + '.ico')}").split()[1:]
        phases[kind] = dict(zip(fields[::2], map(float, fields[1::2])))
    ours.close()
    if wine:
        wine.close()

    # Peak memory: one conversion in a fresh process each.
    decoded = WIDTH * HEIGHT * 4
    peaks = {}
    for kind, path in files.items():
        out = os.path.join(folder, f"{kind}.ico")
        line = subprocess.run([bench, "--ico", path, out], capture_output=True, text=True, check=True).stdout
        peaks[("ours", kind)] = float(line.split("peak ")[1].split()[0])
        if wine_bench:
            line = subprocess.run(["wine", wine_bench, "--ico", wine_path(path), wine_path(out)],
                                  capture_output=True, text=True, check=True).stdout
            peaks[("wine", kind)] = float(line.split("peak ")[1].split()[0])
        line = subprocess.run([sys.executable, "-c", PILLOW_PEAK, path, out, os.path.dirname(__file__)],
                              capture_output=True, text=True, check=True).stdout
        peaks[("pillow", kind)] = float(line)

    def cell(work, impl, scale=1.0, digits=4):
        v = median[work].get(impl)
        return f"{v * scale:>9.{digits}f}" if v is not None else f"{'':>9}"

    def ratio(work, impl, to):
        a, b = median[work].get(impl), median[work].get(to)
        return f"{a / b:>8.3f}" if a is not None and b is not None else f"{'':>8}"

    def noise(work):
        return f"{max(spread[work].values()) * 100:>6.0f}%"

    print(f"{WIDTH} x {HEIGHT} RGBA, {ALL} cores; median seconds of {RUNS} interleaved runs; "
          "1t: one thread, else every core")
    print(f"{'work':<12} {'ours_1t':>9} {'ours':>9} {'Pillow':>9} {'vips_1t':>9} {'vips':>9}"
          f" {'/Pil 1t':>8} {'/Pil':>8} {'/vips 1t':>8} {'/vips':>8} {'spread':>7}")
    for w in ("icon_sizes", "crop_render", "thumbnail"):
        print(f"{w:<12} {cell(w, 'ours_1t')} {cell(w, 'ours')} {cell(w, 'pillow')} {cell(w, 'vips_1t')}"
              f" {cell(w, 'vips')} {ratio(w, 'ours_1t', 'pillow')} {ratio(w, 'ours', 'pillow')}"
              f" {ratio(w, 'ours_1t', 'vips_1t')} {ratio(w, 'ours', 'vips')} {noise(w)}")
    print("Pillow: premultiplied once for the nine sizes; libvips: vips_resize at its defaults (no")
    print("premultiplying), vips_thumbnail_image for the thumbnail")

    print()
    print("end to end: the picture file to a nine-size .ico (read, decode, nine sizes, encode, write)")
    print(f"{'file':<12} {'ours_1t':>9} {'ours':>9} {'Pillow':>9} {'Wine 1t':>9} {'Wine':>9}"
          f" {'/Pil 1t':>8} {'/Pil':>8} {'Wine/Pil':>8} {'spread':>7}")
    for kind in files:
        w = "ico_" + kind
        print(f"{kind:<12} {cell(w, 'ours_1t')} {cell(w, 'ours')} {cell(w, 'pillow')} {cell(w, 'wine_1t')}"
              f" {cell(w, 'wine')} {ratio(w, 'ours_1t', 'pillow')} {ratio(w, 'ours', 'pillow')}"
              f" {ratio(w, 'wine', 'pillow')} {noise(w)}")
    for kind, p in phases.items():
        size = os.path.getsize(files[kind]) / 1e6
        print(f"  ours, {kind} ({size:.1f} MB): " + ", ".join(f"{k} {v:.3f} s" for k, v in p.items()))
    print("peak memory of one conversion over the decoded picture (" + f"{decoded / 1e6:.0f} MB" + "):")
    for kind in files:
        print(f"  {kind:<5}" + "".join(f"  {who} {peaks[(who, kind)] / decoded:.2f}"
                                      for who in ("ours", "wine", "pillow") if (who, kind) in peaks))
    print("Wine: brisvale_bench.exe decoding through WIC; Pillow opens, premultiplies an RGBA picture")
    print("once, resizes and saves with sizes and append_images")

    print()
    print("crop_redraw: one crop editor redraw (the 320 render, the 128, 48, 32 and 16 previews, each over")
    print("its checkerboard, and all five as premultiplied BGRA); median milliseconds per redraw")
    print(f"{'case':<8} {'placement':<34}" + "".join(f"{(str(t) if t else 'all') + ' thr':>9}" for t in redraw_threads)
          + f" {'Pillow':>9} {'ours/Pillow':>12} {'spread':>7}")
    for case in ("fit", "zoom10"):
        w = "crop_redraw_" + case
        left, top, right, bottom, x, y, cw, ch = placements[case]
        where = f"{right - left}x{bottom - top} -> {cw}x{ch} at ({x}, {y})"
        print(f"{case:<8} {where:<34}" + "".join(cell(w, f"ours_t{t}", 1000, 2) for t in redraw_threads)
              + f" {cell(w, 'pillow', 1000, 1)} {ratio(w, 'ours_t0', 'pillow'):>12} {noise(w)}")
    print("ours/Pillow with every core")

    print()
    print("colouring: the folder icon's nine sizes recoloured for one change of colour (recolour), the")
    print("same with a picture laid on (recolour_picture), and the once-only finding of the panels and")
    print("resizing of the picture for it (colouring_picture); median milliseconds")
    print(f"{'work':<18} {'ours_1t':>9} {'ours':>9} {'Wine 1t':>9} {'Wine':>9} {'spread':>7}")
    for w in COLOUR_WORKS:
        print(f"{w:<18} {cell(w, 'ours_1t', 1000, 2)} {cell(w, 'ours', 1000, 2)} {cell(w, 'wine_1t', 1000, 2)}"
              f" {cell(w, 'wine', 1000, 2)} {noise(w)}")
    print("natively the simulated Windows' folder drawing, under Wine Wine's own folder icon")

    print()
    photo_keys = photo_paths.run(bench, folder, wine_bench)

    def r(work, impl="ours"):
        return median[work][impl] / median[work]["pillow"]

    line = ["ratio", f"icon_sizes={r('icon_sizes'):.3f}", f"icon_sizes_1t={r('icon_sizes', 'ours_1t'):.3f}",
            f"crop_render={r('crop_render'):.3f}", f"thumbnail={r('thumbnail'):.3f}",
            f"ico_png={r('ico_png'):.3f}", f"ico_jpeg={r('ico_jpeg'):.3f}",
            f"peak={max(v for (who, _), v in peaks.items() if who != 'pillow') / decoded:.2f}"]
    line += [f"crop_redraw_{case}_ms={median['crop_redraw_' + case]['ours_t0'] * 1000:.2f}"
             for case in ("fit", "zoom10")]
    line += [f"recolour_ms={median['recolour']['ours'] * 1000:.2f}",
             f"recolour_1t_ms={median['recolour']['ours_1t'] * 1000:.2f}",
             f"recolour_picture_ms={median['recolour_picture']['ours'] * 1000:.2f}"]
    line += photo_keys
    print(" ".join(line))


if __name__ == "__main__":
    main()
