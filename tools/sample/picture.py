#!/usr/bin/python3
"""Measures a screenshot of the sample's game window (a PNG file of the whole display) for the headless run.

    picture.py numbers FILE LEFT TOP RIGHT BOTTOM

looks for the damage numbers within the rectangle (display pixels): the pixels of a number's fill (the
pale yellow of the numbers over the player's target, the red of the player's own) and those of the names'
letters (white, a monster's light red, the level's green, the guild's lilac, each in a stroke between the
black of the letters' outline). It
prints one line a number, "number yellow|red LEFT TOP RIGHT BOTTOM names N", N the name pixels inside the
number's box, and exits 0; 1 when the rectangle holds no number, 2 on a file it cannot read.

    picture.py wears FILE LEFT TOP RIGHT BOTTOM

counts within the rectangle (display pixels) the pixels of a leather tunic (brown: green under 0.72 of red,
blue under 0.45 of it) and of the sample figure's blue tunic (blue over 1.3 of red), as lit by the world:
prints "leather N blue M" and exits 0, 2 on a file it cannot read.

    picture.py plain FILE LEFT TOP RIGHT BOTTOM [LEFT TOP RIGHT BOTTOM ...]

tells whether the rectangles (display pixels, right and bottom inside) are of one colour, as the empty
parts of an opaque window are: prints "N of M pixels differ from (R, G, B)", the colour most of them have,
and exits 0 when none differs by more than one step of red, green or blue, 1 otherwise, 2 on a file it
cannot read.
"""
import struct
import sys
import zlib

# The fills of the two kinds of damage number as the window shows them, and the letters of the names
# (each colour as low and high bounds of red, green and blue).
NUMBER_FILLS = {
    "yellow": ((248, 246, 140), (255, 255, 180)),
    "red": ((248, 88, 60), (255, 124, 96)),
}
# The party's light blue is the sky's behind the numbers: a party member's name cannot be told from the sky
# by its colour, and is not looked for.
NAME_LETTERS = (
    ((250, 250, 250), (255, 255, 255)),  # white
    ((250, 136, 116), (255, 144, 124)),  # a monster's light red
    ((148, 250, 47), (156, 255, 55)),  # the level's green
    ((235, 207, 250), (243, 215, 255)),  # the guild's lilac
)
# Pixels of one colour this close to each other belong to one number.
GAP = 6


def read_png(path):
    """(width, height, rows): rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG file."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, chunks, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        elif kind == b"IEND":
            break
    if not header:
        raise ValueError("no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("not an 8-bit RGB or RGBA picture")
    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(b"".join(chunks))
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(step, stride):
                line[i] = (line[i] + line[i - step]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - step] if i >= step else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - step] if i >= step else 0
                b = previous[i]
                c = previous[i - step] if i >= step else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, step)])
        previous = line
    return width, height, rows


def within(pixel, bounds):
    low, high = bounds
    return all(lo <= p <= hi for p, lo, hi in zip(pixel, low, high))


def clusters(points):
    """The bounding boxes (left, top, right, bottom) of groups of points no more than GAP apart."""
    boxes = []
    for x, y in points:
        box = [x, y, x, y]
        merged = [b for b in boxes if b[0] - GAP <= x <= b[2] + GAP and b[1] - GAP <= y <= b[3] + GAP]
        for b in merged:
            boxes.remove(b)
            box = [min(box[0], b[0]), min(box[1], b[1]), max(box[2], b[2]), max(box[3], b[3])]
        boxes.append(box)
    # Boxes that grew into each other's reach are one.
    changed = True
    while changed:
        changed = False
        for a in boxes:
            for b in boxes:
                if a is not b and a[0] - GAP <= b[2] and b[0] - GAP <= a[2] and a[1] - GAP <= b[3] and \
                        b[1] - GAP <= a[3]:
                    a[:] = [min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])]
                    boxes.remove(b)
                    changed = True
                    break
            if changed:
                break
    return boxes


def outlined(rows, x, y, width, height):
    """Whether the pixel lies in a thin stroke outlined in black, as a name's letters are: the outline's dark
    pixels lie within two pixels on both sides of it, across or up and down. A white cloud or a light stone
    behind the edge of a number has the number's outline on one side only."""
    def dark(u, v):
        return 0 <= u < width and 0 <= v < height and all(channel <= 60 for channel in rows[v][u])

    def side(du, dv):
        return any(dark(x + du * step, y + dv * step) for step in (1, 2))
    return (side(-1, 0) and side(1, 0)) or (side(0, -1) and side(0, 1))


def numbers(path, left, top, right, bottom):
    try:
        width, height, rows = read_png(path)
    except (OSError, ValueError, zlib.error) as error:
        print("picture.py: %s: %s" % (path, error), file=sys.stderr)
        return 2
    left, top = max(0, left), max(0, top)
    right, bottom = min(width - 1, right), min(height - 1, bottom)
    found = 0
    for kind, fill in NUMBER_FILLS.items():
        points = [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1) if within(rows[y][x], fill)]
        for box in clusters(points):
            # A few stray pixels of the colour are no number.
            if box[3] - box[1] < 4:
                continue
            names = sum(1 for y in range(box[1], box[3] + 1) for x in range(box[0], box[2] + 1)
                        if any(within(rows[y][x], letters) for letters in NAME_LETTERS) and
                        outlined(rows, x, y, width, height))
            print("number %s %d %d %d %d names %d" % ((kind,) + tuple(box) + (names,)))
            found += 1
    return 0 if found else 1


def wears(path, left, top, right, bottom):
    try:
        width, height, rows = read_png(path)
    except (OSError, ValueError, zlib.error) as error:
        print("picture.py: %s: %s" % (path, error), file=sys.stderr)
        return 2
    leather = blue = 0
    for y in range(max(0, top), min(height - 1, bottom) + 1):
        for x in range(max(0, left), min(width - 1, right) + 1):
            r, g, b = rows[y][x]
            if r > 60 and g < 0.72 * r and b < 0.45 * r:
                leather += 1
            elif b > 40 and b > 1.3 * r and b > g:
                blue += 1
    print("leather %d blue %d" % (leather, blue))
    return 0


def plain(path, rects):
    try:
        width, height, rows = read_png(path)
    except (OSError, ValueError, zlib.error) as error:
        print("picture.py: %s: %s" % (path, error), file=sys.stderr)
        return 2
    pixels = [rows[y][x] for left, top, right, bottom in rects
              for y in range(max(0, top), min(height - 1, bottom) + 1)
              for x in range(max(0, left), min(width - 1, right) + 1)]
    if not pixels:
        print("picture.py: the rectangles lie outside the picture", file=sys.stderr)
        return 2
    counts = {}
    for pixel in pixels:
        counts[pixel] = counts.get(pixel, 0) + 1
    most = max(counts, key=counts.get)
    differ = sum(1 for pixel in pixels if any(abs(a - b) > 1 for a, b in zip(pixel, most)))
    print("%d of %d pixels differ from (%d, %d, %d)" % ((differ, len(pixels)) + tuple(most)))
    return 0 if differ == 0 else 1


def main(argv):
    if len(argv) >= 6 and (len(argv) - 2) % 4 == 0 and argv[0] == "plain":
        try:
            values = [int(v) for v in argv[2:]]
        except ValueError:
            values = None
        if values:
            return plain(argv[1], [values[i:i + 4] for i in range(0, len(values), 4)])
    if len(argv) == 6 and argv[0] in ("numbers", "wears"):
        try:
            rect = [int(v) for v in argv[2:]]
        except ValueError:
            rect = None
        if rect:
            return (numbers if argv[0] == "numbers" else wears)(argv[1], *rect)
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
