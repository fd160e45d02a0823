#!/usr/bin/python3
"""Makes the orientation fixtures, once; the results are checked in.

orientation/{1..8}.jpg and .tif hold one upright picture, stored turned as a camera stores it, with
the Orientation tag (274) that turns it back. Decoded and turned, every one of them must show UPRIGHT:
a grid of 3 × 2 distinct colours, as pixels in the TIFF files (so that an off-by-one shows) and as
8 × 8 blocks in the JPEG files (so that the colours survive the compression; no chroma subsampling).
The JPEG files carry Exif data written here, little-endian for odd orientations and big-endian for
even ones: IFD0 at offset 8 with the one entry.

Run with Debian's python3-pil: /usr/bin/python3 make_orientations.py
"""

import os
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))

# Top row then bottom row; the tests know the four corners.
UPRIGHT = [(255, 0, 0), (0, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128), (255, 255, 255)]

# How each orientation's stored pixels are made from the upright picture: the inverse of the turn
# that the tag asks a viewer to make (6 asks for 90° clockwise, so the picture is stored turned 90°
# counter-clockwise, which is Pillow's ROTATE_90).
STORED = {
    1: None,
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_90,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_270,
}


def upright(block):
    im = Image.new("RGB", (3, 2))
    im.putdata(UPRIGHT)
    return im.resize((3 * block, 2 * block), Image.NEAREST)


def exif(orientation):
    order = "<" if orientation % 2 else ">"
    tiff = (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", 8)
    ifd0 = struct.pack(order + "HHHIHH", 1, 0x0112, 3, 1, orientation, 0) + struct.pack(order + "I", 0)
    return b"Exif\0\0" + tiff + ifd0


def main():
    folder = os.path.join(HERE, "orientation")
    os.makedirs(folder, exist_ok=True)
    for orientation, turn in STORED.items():
        small, blocks = upright(1), upright(8)
        if turn is not None:
            small, blocks = small.transpose(turn), blocks.transpose(turn)
        small.save(os.path.join(folder, f"{orientation}.tif"), tiffinfo={0x0112: orientation})
        blocks.save(os.path.join(folder, f"{orientation}.jpg"), quality=95, subsampling=0,
                    exif=exif(orientation))


if __name__ == "__main__":
    main()
