#!/usr/bin/python3
"""Draws the program's mark (the logotype's rounded square with the envelope) as PNG files:
the page's favicon, the About dialog's icon (page/public/img/app-icon.png, 144 pixels for its
72 points) and the desktop icon. Plain Python, so it runs on any machine; the PNGs are
committed and only need drawing again when the mark changes."""

import math
import struct
import sys
import zlib

TOP = (0x2A, 0x9B, 0xFF)
BOTTOM = (0x04, 0x66, 0xDC)
SAMPLES = 4  # per axis, for smooth edges


def rounded_rect_distance(x, y, x0, y0, w, h, r):
    """Signed distance from (x, y) to a rounded rectangle; negative inside."""
    cx, cy = x0 + w / 2, y0 + h / 2
    qx = abs(x - cx) - (w / 2 - r)
    qy = abs(y - cy) - (h / 2 - r)
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def sample(x, y):
    """Colour and coverage at a point of the 32×32 mark."""
    if rounded_rect_distance(x, y, 0, 0, 32, 32, 8.5) > 0:
        return None
    envelope = abs(rounded_rect_distance(x, y, 7, 9.5, 18, 13, 2.6)) <= 1
    flap = min(segment_distance(x, y, 8.2, 11.2, 16, 16.9), segment_distance(x, y, 16, 16.9, 23.8, 11.2)) <= 1
    if envelope or flap:
        return (255, 255, 255)
    t = (x + y) / 64
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))


def draw(size):
    rows = []
    scale = 32 / size
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
                    if c is not None:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered:
                row += bytes([r // covered, g // covered, b // covered, covered * 255 // SAMPLES**2])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    # usage: make-icons.py SIZE OUT.png [SIZE OUT.png ...]
    args = sys.argv[1:]
    for size, out in zip(args[::2], args[1::2]):
        with open(out, "wb") as f:
            f.write(draw(int(size)))
