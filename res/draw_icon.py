#!/usr/bin/env python3
"""Draws Trelvik.ico: the application icon, 32x32 and 16x16, 16 colours.

A dark panel with a silver frame, a teal zero line and a yellow sine wave:
an analog output. Run it from this directory to redraw the icon.
"""
import math
import struct

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
TRANSPARENT, BLACK, TEAL, NAVY, SILVER, GRAY, YELLOW, WHITE = None, 0, 6, 4, 7, 8, 11, 15


def pixel(x, y, size):
    """The colour index at (x, y), y downwards, or TRANSPARENT."""
    last = size - 1
    corner = size // 8
    # Rounded corners: cut the pixels outside a quarter circle.
    cx = min(max(x, corner), last - corner)
    cy = min(max(y, corner), last - corner)
    if (x - cx) ** 2 + (y - cy) ** 2 > corner ** 2:
        return TRANSPARENT
    border = max(1, size // 16)
    if x < border or y < border or x > last - border or y > last - border:
        return SILVER
    if x < 2 * border or y < 2 * border:
        return WHITE if size >= 32 else SILVER
    if x > last - 2 * border or y > last - 2 * border:
        return GRAY
    mid = size / 2 - 0.5
    amplitude = size * 0.28
    # The wave, drawn as the pixels it passes through between this column
    # and the next, so that it stays connected where it is steep.
    y0 = mid - amplitude * math.sin(2 * math.pi * (x - 2 * border) / (size - 4 * border))
    y1 = mid - amplitude * math.sin(2 * math.pi * (x + 1 - 2 * border) / (size - 4 * border))
    if min(y0, y1) - 0.5 <= y <= max(y0, y1) + 0.5:
        return YELLOW
    if y == size // 2 and x % 2 == 0:
        return TEAL
    return NAVY


def image(size):
    """One icon image: BITMAPINFOHEADER, palette, 4-bit colours, 1-bit mask."""
    colour_rows = []
    mask_rows = []
    for y in reversed(range(size)):  # bitmaps are stored bottom-up
        indices = [pixel(x, y, size) for x in range(size)]
        colours = bytearray()
        for x in range(0, size, 2):
            hi, lo = (c if c is not None else BLACK for c in indices[x:x + 2])
            colours.append(hi << 4 | lo)
        colour_rows.append(bytes(colours).ljust((len(colours) + 3) // 4 * 4, b"\0"))
        mask = bytearray((size + 7) // 8)
        for x, c in enumerate(indices):
            if c is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(bytes(mask).ljust((len(mask) + 3) // 4 * 4, b"\0"))
    bits = b"".join(colour_rows) + b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(bits), 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bits


def icon(sizes):
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    with open("Trelvik.ico", "wb") as f:
        f.write(icon([32, 16]))
