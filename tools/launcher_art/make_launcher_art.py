#!/usr/bin/env python3
"""Draws the launcher's background picture and logo as PNG files.

Usage: make_launcher_art.py OUTPUT_FOLDER

Writes background.png (a dusk landscape of layered hills under a warm sky, at half the window's design
size: the window enlarges it to cover) and logo.png (a gold crest, 72 x 78, drawn at 36 x 39 units).
Only the standard library is used, so the build needs nothing beyond the interpreter.
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, rows):
    """rows: list of bytearrays of RGBA pixels."""
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def ridge(x, base, amplitude, seed):
    """Height of a hill line at column x: a few summed sines, stable for a given seed."""
    h = 0.0
    for k in range(1, 5):
        h += math.sin(x * 0.006 * k + seed * 1.7 * k) / k
    return base + amplitude * h


def background(width=488, height=274):
    sky_top, sky_low = (18, 30, 34), (92, 74, 48)
    layers = [  # (base line, amplitude, seed, colour)
        (150, 18, 1.0, (40, 52, 44)),
        (178, 14, 2.3, (28, 40, 33)),
        (206, 10, 3.9, (18, 27, 23)),
        (236, 8, 5.2, (11, 17, 15)),
    ]
    sun_x, sun_y, sun_r = width * 0.70, height * 0.48, 60.0
    rows = []
    for y in range(height):
        row = bytearray()
        t = y / (height - 1)
        sky = mix(sky_top, sky_low, min(1.0, t * 1.6))
        for x in range(width):
            colour = sky
            d = math.hypot(x - sun_x, y - sun_y)
            if d < sun_r * 3:
                glow = max(0.0, 1.0 - d / (sun_r * 3)) ** 2
                colour = mix(colour, (223, 181, 102), glow * 0.55)
            for base, amp, seed, shade in layers:
                # Fraction of the pixel below the ridge line, for a smooth edge.
                cover = min(1.0, max(0.0, y + 1 - ridge(x + 0.5, base, amp, seed)))
                if cover > 0:
                    colour = mix(colour, shade, cover)
            row += bytes((colour[0], colour[1], colour[2], 255))
        rows.append(row)
    return width, height, rows


def logo(width=72, height=78):
    """A gold shield with a darker chevron, anti-aliased by 4 x 4 supersampling."""
    gold, dark = (223, 181, 102), (60, 46, 22)

    def shield(px, py):
        # Top edge straight, sides curving into a point at the bottom.
        if py < 4 or py > height - 3:
            return False
        half = (width / 2 - 4) * (1.0 - max(0.0, (py - height * 0.45) / (height * 0.55)) ** 1.6)
        return abs(px - width / 2) <= half

    def chevron(px, py):
        c = abs(px - width / 2)
        return 0 <= (py - 22 - c * 0.9) <= 12 and shield(px, py)

    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            cover, dark_cover = 0, 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                    if shield(px, py):
                        cover += 1
                        dark_cover += chevron(px, py)
            if cover == 0:
                row += b"\x00\x00\x00\x00"
                continue
            colour = mix(gold, dark, dark_cover / cover)
            row += bytes((colour[0], colour[1], colour[2], int(round(255 * cover / 16))))
        rows.append(row)
    return width, height, rows


def main():
    args = sys.argv[1:]
    if args in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if len(args) != 1 or args[0].startswith("-"):
        problem = "unknown option " + args[0] if args and args[0].startswith("-") else "one output folder expected"
        print("make_launcher_art.py: %s\n\n%s" % (problem, __doc__.strip()), file=sys.stderr)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "background.png"), *background())
    write_png(os.path.join(out, "logo.png"), *logo())
    return 0


if __name__ == "__main__":
    sys.exit(main())
