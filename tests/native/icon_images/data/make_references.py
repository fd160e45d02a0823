#!/usr/bin/python3
"""Makes the test pictures of the icon image tests, once; the results are checked in.

- resample/: three source pictures (photo-like, sharp edges, transparency with dirty transparent
  pixels) and each resized by Pillow's LANCZOS to the sizes in TARGETS, named
  {source}_{width}x{height}.png. The resampling test compares our results with these.
- formats/: one small picture in each format that the codec decodes and we cannot write ourselves
  (JPEG, GIF, interlaced GIF, TIFF, WebP, BMP variants), with the PNG it should decode to where the
  format is lossless.

Run with Debian's python3-pil: /usr/bin/python3 make_references.py
"""

import math
import os
import random

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))

# Shrinking by small and large factors, a stretch, and an enlargement.
TARGETS = [(48, 32), (16, 16), (23, 61), (240, 150)]


def photo():
    """Smooth colour fields with fine noise, as a photograph has."""
    rng = random.Random(1)
    w, h = 160, 100
    im = Image.new("RGBA", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            r = 128 + 90 * math.sin(x / 17.0) * math.cos(y / 23.0)
            g = 110 + 70 * math.sin((x + 2 * y) / 31.0)
            b = 90 + 60 * math.cos(math.hypot(x - 70, y - 40) / 9.0)
            n = rng.randint(-12, 12)
            px[x, y] = tuple(max(0, min(255, int(v + n))) for v in (r, g, b)) + (255,)
    return im


def edges():
    """Hard black and white and coloured edges, one-pixel lines, a fine checkerboard."""
    w, h = 160, 100
    im = Image.new("RGBA", (w, h), (255, 255, 255, 255))
    d = ImageDraw.Draw(im)
    for y in range(0, 40, 4):
        for x in range(0, 40, 4):
            if (x // 4 + y // 4) % 2 == 0:
                d.rectangle([x, y, x + 3, y + 3], fill=(0, 0, 0, 255))
    for i in range(10):
        d.line([(50 + 3 * i, 0), (50 + 3 * i, 99)], fill=(0, 0, 0, 255))
    d.rectangle([90, 10, 150, 40], fill=(220, 20, 30, 255))
    d.rectangle([100, 50, 140, 90], fill=(20, 40, 200, 255))
    d.ellipse([10, 50, 70, 95], fill=(0, 160, 60, 255))
    return im


def transparency():
    """Opaque and half-transparent shapes on a transparent ground whose colour is bright green."""
    w, h = 120, 120
    im = Image.new("RGBA", (w, h), (0, 255, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse([15, 15, 75, 75], fill=(200, 30, 30, 255))
    for x in range(60, 110):
        a = int(255 * (x - 60) / 50)
        d.line([(x, 20), (x, 100)], fill=(30, 30, 220, a))
    d.rectangle([20, 85, 50, 110], fill=(250, 250, 250, 128))
    return im


def write_resample_references():
    folder = os.path.join(HERE, "resample")
    os.makedirs(folder, exist_ok=True)
    for name, make in (("photo", photo), ("edges", edges), ("alpha", transparency)):
        source = make()
        source.save(os.path.join(folder, name + ".png"))
        for w, h in TARGETS:
            source.resize((w, h), Image.LANCZOS).save(os.path.join(folder, f"{name}_{w}x{h}.png"))


def write_format_fixtures():
    folder = os.path.join(HERE, "formats")
    os.makedirs(folder, exist_ok=True)
    base = transparency().resize((30, 20), Image.LANCZOS)
    opaque = photo().resize((30, 20), Image.LANCZOS).convert("RGB")

    base.save(os.path.join(folder, "rgba.png"))
    opaque.save(os.path.join(folder, "rgb.png"))
    opaque.save(os.path.join(folder, "rgb.jpg"), quality=95)
    grey = opaque.convert("L")
    grey.save(os.path.join(folder, "grey.png"))
    grey.save(os.path.join(folder, "grey.jpg"), quality=95)
    base.save(os.path.join(folder, "rgba.tif"), compression="tiff_lzw")
    base.save(os.path.join(folder, "rgba.webp"), lossless=True)
    opaque.save(os.path.join(folder, "rgb24.bmp"))
    palette8 = opaque.convert("P", palette=Image.ADAPTIVE, colors=200)
    palette8.save(os.path.join(folder, "palette8.bmp"))
    palette8.convert("RGBA").save(os.path.join(folder, "palette8_bmp.png"))

    # GIF: a palette with one transparent index; the interlaced copy must decode the same.
    paletted = opaque.convert("P", palette=Image.ADAPTIVE, colors=64)
    paletted.info["transparency"] = 0
    paletted.save(os.path.join(folder, "palette.gif"), transparency=0, interlace=False)
    paletted.save(os.path.join(folder, "interlaced.gif"), transparency=0, interlace=True)
    paletted.convert("RGBA").save(os.path.join(folder, "palette_gif.png"))


if __name__ == "__main__":
    write_resample_references()
    write_format_fixtures()
