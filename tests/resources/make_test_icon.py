#!/usr/bin/env python3
"""Writes test.ico: a 32 x 32 and a 16 x 16 image, each 16 colours (4 bits
per pixel, one plane), as a group icon for the resource tests."""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue); written out as
# RGBQUAD (blue, green, red, 0).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def pixel(size, x, y):
    """A framed square with a diagonal: frame 12 (blue), diagonal 9 (red)."""
    if x in (0, size - 1) or y in (0, size - 1):
        return 12
    if x == y:
        return 9
    return 15


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor = b""
    for y in range(size):  # rows bottom-up, two pixels per byte
        row = bytes((pixel(size, x, y) << 4) | pixel(size, x + 1, y) for x in range(0, size, 2))
        xor += row.ljust(xor_stride, b"\0")
    mask = b"\0" * (and_stride * size)  # every pixel opaque
    return header + palette + xor + mask


def main(path):
    images = [(32, image(32)), (16, image(16))]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(path, "wb") as out:
        out.write(directory + b"".join(data for _, data in images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "test.ico")
