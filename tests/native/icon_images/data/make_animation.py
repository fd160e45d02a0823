#!/usr/bin/python3
"""Makes formats/animated.webp, once; the result is checked in.

A 20 × 10 canvas with two frames: first an 8 × 6 red frame at (4, 2), then a blue frame over the
whole canvas. The first frame, on a transparent canvas, is the picture.

Run with Debian's python3-pil: /usr/bin/python3 make_animation.py
"""

import io
import os
import struct

from PIL import Image

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "formats", "animated.webp")


def chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) % 2)


def u24(value):
    return struct.pack("<I", value)[:3]


def frame(x, y, colour, size):
    """An ANMF chunk holding a lossless still picture, taken out of the file Pillow writes for it."""
    still = io.BytesIO()
    Image.new("RGBA", size, colour).save(still, "WEBP", lossless=True)
    bitstream = still.getvalue()[12:]  # the VP8L chunk
    header = u24(x // 2) + u24(y // 2) + u24(size[0] - 1) + u24(size[1] - 1) + u24(100) + b"\x02"
    return chunk(b"ANMF", header + bitstream)


def main():
    width, height = 20, 10
    body = (b"WEBP" + chunk(b"VP8X", bytes([0x12, 0, 0, 0]) + u24(width - 1) + u24(height - 1)) +
            chunk(b"ANIM", bytes(4) + struct.pack("<H", 0)) +
            frame(4, 2, (255, 0, 0, 255), (8, 6)) + frame(0, 0, (0, 0, 255, 255), (width, height)))
    with open(OUT, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    main()
