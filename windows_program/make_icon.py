#!/usr/bin/env python3
"""Draws the program's icon (a ring with a tail on a dark rounded square, in the amber of the
app's accent) in the six sizes of its icon group and writes HelvaranQor.ico beside this file."""
import math
import pathlib
import struct
import zlib

SIZES = (256, 128, 64, 48, 32, 16)
BACK = (0x24, 0x1f, 0x1c)      # B, G, R
AMBER = (0x1e, 0xa6, 0xf2)


def coverage(x, y):
    """What covers the point (x, y) of the unit square: 0 outside, 1 the square, 2 the mark."""
    r = 0.18
    dx = max(abs(x - 0.5) - (0.5 - r), 0)
    dy = max(abs(y - 0.5) - (0.5 - r), 0)
    if dx * dx + dy * dy > r * r:
        return 0
    d = math.hypot(x - 0.47, y - 0.47)
    if 0.20 <= d <= 0.30:
        return 2
    # The tail, from the ring's lower right out towards the corner.
    t = ((x - 0.62) + (y - 0.62)) / 2
    off = abs((x - 0.62) - (y - 0.62)) / math.sqrt(2)
    if 0 <= t <= 0.16 and off <= 0.05:
        return 2
    return 1


def picture(size, samples=4):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            counts = [0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    counts[coverage((px + (sx + 0.5) / samples) / size,
                                    (py + (sy + 0.5) / samples) / size)] += 1
            total = samples * samples
            alpha = (counts[1] + counts[2]) / total
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            mark = counts[2] / (counts[1] + counts[2])
            colour = tuple(round(b * (1 - mark) + a * mark) for b, a in zip(BACK, AMBER))
            row.append(colour + (round(alpha * 255),))
        rows.append(row)
    return rows


def dib(size):
    rows = picture(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)
    return header + pixels + mask


def png(size):
    """The largest picture as PNG, as the system reads it from an icon group."""
    rows = picture(size)
    raw = b"".join(b"\0" + b"".join(bytes((p[2], p[1], p[0], p[3])) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = [png(s) if s == 256 else dib(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    (pathlib.Path(__file__).parent / "HelvaranQor.ico").write_bytes(out)


if __name__ == "__main__":
    main()
