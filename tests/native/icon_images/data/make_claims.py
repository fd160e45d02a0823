#!/usr/bin/python3
"""Makes the fixtures of pictures that claim far more pixels than their files hold, once; the results
are checked in.

claims/cut_*: files under 4 KB whose headers claim up to 16384 × 16384 pixels (1 GiB decoded) while
their data ends early or describes a small picture. Each must be refused as truncated or corrupt
without a picture of the claimed size ever being made, with one exception: libwebp makes a lossless
picture's whole buffer from its header, before it reads any pixel data.

claims/flat_*: pictures of a single colour that really hold every pixel they claim, each decoding to
far more memory than its file takes. Each must decode.

Run with Debian's python3-pil: /usr/bin/python3 make_claims.py
"""

import io
import os
import struct
import zlib

from PIL import Image

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "claims")
HUGE = 16384


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour_type, interlaced, idat):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlaced)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b""))


def tiff(width, height, bits, compression, strip, strip_length=None, tiled=False, samples=1):
    """A grey (or with `samples`, RGB) TIFF of one strip, or of one tile as large as the picture,
    little-endian."""
    length = len(strip) if strip_length is None else strip_length
    place = ([(322, 4, width), (323, 4, height), (324, 4, None), (325, 4, length)] if tiled else
             [(273, 4, None), (278, 4, height), (279, 4, length)])
    entries = sorted([(256, 4, width), (257, 4, height), (258, 3, bits), (259, 3, compression),
                      (262, 3, 1 if samples == 1 else 2), (277, 3, samples)] + place, key=lambda entry: entry[0])
    strip_at = 8 + 2 + 12 * len(entries) + 4
    out = b"II*\0" + struct.pack("<IH", 8, len(entries))
    for tag, kind, value in entries:
        value = strip_at if value is None else value
        out += struct.pack("<HHIHH" if kind == 3 else "<HHII", tag, kind, 1, value, *([0] if kind == 3 else []))
    return out + struct.pack("<I", 0) + strip


def saved(picture, fmt, **options):
    out = io.BytesIO()
    picture.save(out, fmt, **options)
    return bytearray(out.getvalue())


def main():
    os.makedirs(OUT, exist_ok=True)
    # PNG: a few rows of deflate data under a header of 16384 × 16384.
    write("cut_rgba.png", png(HUGE, HUGE, 8, 6, 0, zlib.compress(b"\0" * (1 + HUGE * 4) * 50, 9)))
    one_bit = zlib.compress(b"\0" * (1 + HUGE // 8) * 3000, 9)[:3000]
    write("cut_1bit.png", png(HUGE, HUGE, 1, 0, 0, one_bit))
    write("cut_1bit_interlaced.png", png(HUGE, HUGE, 1, 0, 1, one_bit))

    # GIF: a screen of 16384 × 16384 whose one frame's data is cut short.
    gif = saved(Image.new("P", (64, 64)), "GIF")
    gif[6:10] = struct.pack("<HH", HUGE, HUGE)
    write("cut_frame.gif", bytes(gif[:-8]))

    # JPEG: a 256 × 256 picture whose frame header says 16384 × 16384, cut 200 bytes into its first
    # scan; the progressive one also cut but closed with an end marker.
    colour = Image.new("RGB", (256, 256), (120, 30, 200))
    for name, options, marker in (("progressive", {"progressive": True}, b"\xff\xc2"),
                                  ("baseline", {}, b"\xff\xc0")):
        jpeg = saved(colour, "JPEG", **options)
        at = jpeg.index(marker)
        jpeg[at + 5:at + 9] = struct.pack(">HH", HUGE, HUGE)
        write(f"cut_{name}.jpg", bytes(jpeg[:jpeg.index(b"\xff\xda") + 200]))
    write("cut_progressive_closed.jpg", open(os.path.join(OUT, "cut_progressive.jpg"), "rb").read() + b"\xff\xd9")

    # JPEG, small: a progressive picture cut inside its first scan and closed with an end marker; and
    # a grey progressive picture whose frame header names three components, its scans only the first.
    small = saved(Image.new("RGB", (64, 48), (120, 30, 200)), "JPEG", progressive=True)
    write("cut_scan_closed.jpg", bytes(small[:small.index(b"\xff\xda") + 20]) + b"\xff\xd9")
    grey = saved(Image.new("L", (64, 48), 90), "JPEG", progressive=True)
    at = grey.index(b"\xff\xc2")
    grey[at + 2:at + 4] = struct.pack(">H", 8 + 3 * 3)
    grey[at + 9:at + 13] = bytes([3, 1, 0x11, 0])
    write("cut_components.jpg", bytes(grey[:at + 13] + bytes([2, 0x11, 0, 3, 0x11, 0]) + grey[at + 13:]))

    # WebP: lossy and lossless pictures whose bitstream headers say 16383 × 16383.
    lossy = saved(colour, "WEBP", quality=50)
    at = lossy.index(b"VP8 ") + 8 + 6
    lossy[at:at + 4] = struct.pack("<HH", 16383, 16383)
    write("cut_lossy.webp", bytes(lossy))
    lossless = saved(colour, "WEBP", lossless=True)
    at = lossless.index(b"VP8L") + 8 + 1
    lossless[at:at + 4] = struct.pack("<I", (16383 - 1) | (16383 - 1) << 14 | 1 << 28)
    write("cut_lossless.webp", bytes(lossless))

    # TIFF: one strip of a few rows, deflated or run-length coded; a strip said to lie past the end; a
    # tile as large as the picture; pixels of thousands of samples.
    write("cut_deflate.tif", tiff(HUGE, HUGE, 8, 8, zlib.compress(b"\0" * HUGE * 40, 9)))
    write("cut_1bit_packbits.tif", tiff(HUGE, HUGE, 1, 32773, bytes([0x81, 0]) * 1500))
    write("cut_outside.tif", tiff(HUGE, HUGE, 8, 1, b"\0" * 100, strip_length=HUGE * HUGE))
    write("cut_tile.tif", tiff(HUGE, HUGE, 8, 8, zlib.compress(b"\0" * HUGE * 40, 9), tiled=True))
    # An RGB picture of 160 × 160 whose pixels have 4000 samples: libtiff would make room for a
    # strip of 160 × 160 × 4000 bytes (102 MB) before reading it.
    write("cut_samples.tif", tiff(160, 160, 8, 8, zlib.compress(b"\0" * 4000 * 64, 9), samples=4000))

    # Flat pictures that are whole: 4100 × 4100 (67 MB decoded) in a few kilobytes each.
    flat = Image.new("RGB", (4100, 4100), (10, 200, 90))
    write("flat.png", bytes(saved(Image.new("1", flat.size, 1), "PNG", optimize=True)))
    write("flat.webp", bytes(saved(flat, "WEBP", lossless=True)))
    write("flat.tif", bytes(saved(flat.convert("L"), "TIFF", compression="tiff_adobe_deflate")))


if __name__ == "__main__":
    main()
