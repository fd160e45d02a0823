#!/usr/bin/python3
"""Times Pillow and libvips on the work brisvale_bench measured, and prints the comparison.

    compare.py OURS RAW WIDTH HEIGHT

OURS is brisvale_bench's output ("name value…" lines), RAW the picture it wrote (RGBA bytes).
Pillow (Debian's python3-pil) runs the same steps as our code, with LANCZOS; libvips (Debian's
libvips-tools) runs the six reductions as `vips resize` commands with the lanczos3 kernel and no
reducing gap, so that it too resamples from the full picture; vips refuses that for a factor as large
as 6000 / 16, so the 16-pixel size uses its default gap (a box shrink first). crop_redraw, the crop
editor's whole redraw, is timed in Pillow on the source box and size that brisvale_bench reports for
each case. The last line printed is
    ratio six_sizes=<ours/pillow> crop_render=<ours/pillow> thumbnail=<ours/pillow>
          crop_redraw=<ours/pillow, 4 threads, the worse case> crop_redraw_fit_ms=… crop_redraw_zoom10_ms=…
(one line; the two times are ours with 4 threads).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

SIZES = [256, 128, 64, 48, 32, 16]
EDITOR_SIZE = 320
PREVIEW_SIZES = [128, 48, 32, 16]
REDRAW_CASES = ["fit", "zoom10"]
REDRAW_THREADS = 4  # the thread count that the ratio line reports


def median_seconds(repeat, work):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def six_sizes(picture):
    for s in SIZES:
        picture.resize((s, s), Image.LANCZOS)


def crop_render(picture):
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


def thumbnail(picture):
    small = picture.copy().convert("RGBA")
    small.thumbnail((96, 96), Image.LANCZOS)
    board = checkerboard(96)
    board.paste(small, ((96 - small.width) // 2, (96 - small.height) // 2), small)
    return board


def crop_redraw(picture, placement):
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
    for s in PREVIEW_SIZES:
        views.append(Image.alpha_composite(checkerboard(s), canvas.resize((s, s), Image.LANCZOS)))
    return [view.tobytes("raw", "BGRA") for view in views]


def vips_six_sizes(raw, width, height, folder):
    native = os.path.join(folder, "picture.v")
    subprocess.run(["vips", "rawload", raw, native, str(width), str(height), "4"], check=True)
    out = os.path.join(folder, "out.v")

    def run():
        for s in SIZES:
            gap = ["--gap", "0"] if width / s <= 200 else []
            subprocess.run(["vips", "resize", native, out, str(s / width), "--vscale", str(s / height),
                            "--kernel", "lanczos3"] + gap, check=True)

    return median_seconds(3, run)


def main():
    ours_path, raw, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    ours, placements = {}, {}
    with open(ours_path) as f:
        for line in f:
            name, *values = line.split()
            if name.endswith("_box"):
                placements[name[len("crop_redraw_"):-len("_box")]] = [int(v) for v in values]
            else:
                ours[name] = float(values[0])
    threads = sorted(int(name.rsplit("_t", 1)[1]) for name in ours if name.startswith("crop_redraw_fit_t"))

    with open(raw, "rb") as f:
        picture = Image.frombytes("RGBA", (width, height), f.read())
    pillow = {
        "six_sizes": median_seconds(3, lambda: six_sizes(picture)),
        "crop_render": median_seconds(10, lambda: crop_render(picture)),
        "thumbnail": median_seconds(10, lambda: thumbnail(picture)),
    }
    for case in REDRAW_CASES:
        pillow["crop_redraw_" + case] = median_seconds(7, lambda: crop_redraw(picture, placements[case]))
    with tempfile.TemporaryDirectory() as folder:
        vips = {"six_sizes": vips_six_sizes(raw, width, height, folder)}

    print(f"{width} x {height} RGBA, {os.cpu_count()} cores; median seconds")
    print(f"{'work':<12} {'ours':>9} {'Pillow':>9} {'libvips':>9} {'ours/Pillow':>12} {'ours/libvips':>13}")
    for name in ("six_sizes", "crop_render", "thumbnail"):
        v = vips.get(name)
        print(f"{name:<12} {ours[name]:>9.4f} {pillow[name]:>9.4f} {v if v else float('nan'):>9.4f} "
              f"{ours[name] / pillow[name]:>12.3f} {ours[name] / v if v else float('nan'):>13.3f}")
    print("libvips: `vips resize`, one command per size (loading included); the 16 size with its default gap")
    print(f"peak memory of six_sizes: {ours['peak_memory_ratio']:.2f} × the decoded picture")

    print()
    print("crop_redraw: one crop editor redraw (the 320 render, the 128, 48, 32 and 16 previews, each over")
    print("its checkerboard, and all five as premultiplied BGRA); median milliseconds per redraw")
    print(f"{'case':<8} {'placement':<34}" + "".join(f"{str(t) + ' thr':>9}" for t in threads)
          + f" {'Pillow':>9} {'ours/Pillow':>12}")
    redraw_ratio = {}
    for case in REDRAW_CASES:
        left, top, right, bottom, x, y, w, h = placements[case]
        where = f"{right - left}x{bottom - top} -> {w}x{h} at ({x}, {y})"
        ms = [ours[f"crop_redraw_{case}_t{t}"] * 1000 for t in threads]
        redraw_ratio[case] = ours[f"crop_redraw_{case}_t{REDRAW_THREADS}"] / pillow["crop_redraw_" + case]
        print(f"{case:<8} {where:<34}" + "".join(f"{v:>9.2f}" for v in ms)
              + f" {pillow['crop_redraw_' + case] * 1000:>9.1f} {redraw_ratio[case]:>12.4f}")
    print(f"ours/Pillow with {REDRAW_THREADS} threads; Pillow crops (no copy when the box is the whole picture),")
    print("resizes with LANCZOS, pastes, composites over its checkerboards and takes the BGRA bytes")

    line = ["ratio"] + [f"{name}={ours[name] / pillow[name]:.2f}" for name in ("six_sizes", "crop_render", "thumbnail")]
    line.append(f"crop_redraw={max(redraw_ratio.values()):.3f}")
    line += [f"crop_redraw_{case}_ms={ours[f'crop_redraw_{case}_t{REDRAW_THREADS}'] * 1000:.2f}" for case in REDRAW_CASES]
    print(" ".join(line))


if __name__ == "__main__":
    main()
