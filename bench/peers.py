#!/usr/bin/python3
"""One peer's icon of a picture file, in this fresh process, as a user of Pillow or libvips would
make it: the picture fitted whole into a 256 square (transparent around it), then the other icon
sizes from that square, saved as a nine-size .ico.

    peers.py WORK IN OUT

WORK:
  pillow          Image.open, load, resize to fit (Lanczos), the .ico saved with its sizes
  pillow_draft    Image.thumbnail((256, 256), LANCZOS): draft() (a JPEG decoded already shrunk by
                  a power of two) and reduce() by whole factors before Lanczos; Pillow at its best
  vips            vips_image_new_from_file at its defaults (random access), vips_resize to fit
  vips_seq        the same with access=sequential, which streams the file through the resize
  vips_thumbnail  vips_thumbnail(file, 256): shrink-on-load (JPEG shrunk in the decoder), libvips
                  at its best
  vipsthumbnail   is the program itself (the 256 only), run by photo_paths.py, not here

libvips is called through ctypes (Debian packages no binding); the threads it uses come from
VIPS_CONCURRENCY. Its .ico holds a PNG per size, as Pillow writes its own.
"""

import ctypes
import struct
import sys

SIZES = [256, 128, 64, 48, 40, 32, 24, 20, 16]
BOX = 256


def pillow(path, out, best):
    from PIL import Image
    picture = Image.open(path)
    if best:
        picture.thumbnail((BOX, BOX), Image.LANCZOS)
    else:
        picture.load()
        w, h = picture.size
        scale = BOX / max(w, h)
        picture = picture.resize((max(1, round(w * scale)), max(1, round(h * scale))), Image.LANCZOS)
    square = Image.new("RGBA", (BOX, BOX), (0, 0, 0, 0))
    square.paste(picture.convert("RGBA"), ((BOX - picture.width) // 2, (BOX - picture.height) // 2))
    square.save(out, format="ICO", sizes=[(s, s) for s in SIZES])


class Vips:
    def __init__(self):
        self.lib = ctypes.CDLL("libvips.so.42")
        self.glib = ctypes.CDLL("libglib-2.0.so.0")
        if self.lib.vips_init(b"peers.py"):
            raise RuntimeError("vips_init failed")
        for name in ("vips_image_new_from_file", "vips_image_copy_memory"):
            getattr(self.lib, name).restype = ctypes.c_void_p
        for name in ("vips_image_get_width", "vips_image_get_height", "vips_image_get_bands"):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p]

    def call(self, name, *args):
        out = ctypes.c_void_p()
        if getattr(self.lib, name)(*args[:1], ctypes.byref(out), *args[1:], None):
            raise RuntimeError(f"{name}: {ctypes.string_at(self.lib.vips_error_buffer()).decode()}")
        return out

    def size(self, image):
        return self.lib.vips_image_get_width(image), self.lib.vips_image_get_height(image)

    def png(self, image):
        data, length = ctypes.c_void_p(), ctypes.c_size_t()
        if self.lib.vips_pngsave_buffer(image, ctypes.byref(data), ctypes.byref(length), None):
            raise RuntimeError("vips_pngsave_buffer failed")
        png = ctypes.string_at(data, length.value)
        self.glib.g_free(data)
        return png

    def square(self, fitted):
        """The fitted picture with alpha, centred on a transparent BOX square, in memory."""
        if self.lib.vips_image_get_bands(fitted) == 3:
            fitted = self.call("vips_bandjoin_const1", fitted, ctypes.c_double(255))
        w, h = self.size(fitted)
        square = self.call("vips_embed", fitted, (BOX - w) // 2, (BOX - h) // 2, BOX, BOX)
        return ctypes.c_void_p(self.lib.vips_image_copy_memory(square))

    def icon(self, square, out):
        # The small sizes from the square, premultiplied about its transparent border.
        pngs = [self.png(square)]
        premultiplied = self.call("vips_premultiply", square)
        for s in SIZES[1:]:
            small = self.call("vips_resize", premultiplied, ctypes.c_double(s / BOX))
            small = self.call("vips_unpremultiply", small)
            pngs.append(self.png(self.call("vips_cast", small, 0)))  # 0: VIPS_FORMAT_UCHAR
        write_ico(out, pngs)


def vips(path, out, how):
    v = Vips()
    if how == "thumbnail":
        fitted = v.call("vips_thumbnail", path.encode(), BOX)
    else:
        args = (b"access", 1) if how == "sequential" else ()  # 1: VIPS_ACCESS_SEQUENTIAL
        picture = ctypes.c_void_p(v.lib.vips_image_new_from_file(path.encode(), *args, None))
        if not picture:
            raise RuntimeError(f"cannot open {path}")
        w, h = v.size(picture)
        fitted = v.call("vips_resize", picture, ctypes.c_double(BOX / max(w, h)))
    v.icon(v.square(fitted), out)


def write_ico(out, pngs):
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries = b""
    for s, png in zip(SIZES, pngs):
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(pngs))


def main():
    work, path, out = sys.argv[1:4]
    if work in ("pillow", "pillow_draft"):
        pillow(path, out, work == "pillow_draft")
    elif work in ("vips", "vips_seq", "vips_thumbnail"):
        vips(path, out, {"vips": "random", "vips_seq": "sequential", "vips_thumbnail": "thumbnail"}[work])
    else:
        raise SystemExit(f"peers.py: no work {work}")


if __name__ == "__main__":
    main()
