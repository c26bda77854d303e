#!/usr/bin/env python3
"""Draws the window icon (a part on a blue table with its traced outline) and
writes it as a Windows ICO with 16, 32 and 48 pixel images."""
import math
import struct
import sys


def inside_part(u, v):
    # A rounded slab with a notch, in unit coordinates centred on 0.
    if abs(u) > 0.62 or abs(v) > 0.42:
        return False
    if u > 0.30 and math.hypot(u - 0.30, v) > 0.42 and abs(v) > 0.0:
        return False
    if -0.25 < u < -0.05 and v < -0.15:
        return False
    return True


def pixel(x, y, n):
    u = (x + 0.5) / n * 2 - 1
    v = (y + 0.5) / n * 2 - 1
    if max(abs(u), abs(v)) > 0.94:
        return (40, 60, 110, 255)
    inside = inside_part(u, v)
    edge = False
    d = 1.6 / n
    for du, dv in ((d, 0), (-d, 0), (0, d), (0, -d)):
        if inside_part(u + du, v + dv) != inside:
            edge = True
    if edge:
        return (240, 60, 40, 255)
    if inside:
        return (45, 45, 50, 255)
    return (70, 130, 220, 255)


def image(n):
    rows = []
    for y in range(n - 1, -1, -1):  # bitmaps are stored bottom-up
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            rows.append(struct.pack("BBBB", b, g, r, a))
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    and_mask = b"\0" * (mask_row * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main(path):
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Resources/Bitmaps/icon.ico")
