#!/usr/bin/python3
"""Times Pillow and libvips on the work brisvale_bench measured, and prints the comparison.

    compare.py OURS RAW WIDTH HEIGHT

OURS is brisvale_bench's output ("name seconds" lines), RAW the picture it wrote (RGBA bytes).
Pillow (Debian's python3-pil) runs the same steps as our code, with LANCZOS; libvips (Debian's
libvips-tools) runs the six reductions as `vips resize` commands with the lanczos3 kernel and no
reducing gap, so that it too resamples from the full picture; vips refuses that for a factor as large
as 6000 / 16, so the 16-pixel size uses its default gap (a box shrink first). The last line printed is
    ratio six_sizes=<ours/pillow> crop_render=<ours/pillow> thumbnail=<ours/pillow>
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw

SIZES = [256, 128, 64, 48, 32, 16]
EDITOR_SIZE = 320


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
    board = Image.new("RGBA", (size, size))
    draw = ImageDraw.Draw(board)
    for y in range(0, size, cell):
        for x in range(0, size, cell):
            light = (x // cell + y // cell) % 2 == 0
            draw.rectangle([x, y, x + cell - 1, y + cell - 1], fill=(200, 200, 200, 255) if light else (160, 160, 160, 255))
    return board


def thumbnail(picture):
    small = picture.copy().convert("RGBA")
    small.thumbnail((96, 96), Image.LANCZOS)
    board = checkerboard(96)
    board.paste(small, ((96 - small.width) // 2, (96 - small.height) // 2), small)
    return board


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
    ours = {}
    with open(ours_path) as f:
        for line in f:
            name, value = line.split()
            ours[name] = float(value)

    with open(raw, "rb") as f:
        picture = Image.frombytes("RGBA", (width, height), f.read())
    pillow = {
        "six_sizes": median_seconds(3, lambda: six_sizes(picture)),
        "crop_render": median_seconds(10, lambda: crop_render(picture)),
        "thumbnail": median_seconds(10, lambda: thumbnail(picture)),
    }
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
    print("ratio " + " ".join(f"{name}={ours[name] / pillow[name]:.2f}" for name in ("six_sizes", "crop_render", "thumbnail")))


if __name__ == "__main__":
    main()
