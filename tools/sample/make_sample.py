#!/usr/bin/python3
"""Makes the sample installation of the client from the sources in this folder.

    make_sample.py --out DIR --packwriter PATH [--itemwriter PATH] [--mobwriter PATH] [--client PATH]
    [--treewriter PATH] [--modelwriter PATH] [--mapwriter PATH]

Writes into DIR: the client executable (when given), "configs/keys" with pack keys and locale keys made
for this installation, "locale.cfg", "orlem2client.dat", and every pack archive the start-up opens under
"pack/": "root" holds the start script "system.py" and the sample login script, "locale" the locale's
texts, "ui" a generated picture, the interface fonts and the sample web page, "sound_1" a generated interface sound
and the sample map's ambience sound, "effect" three effects under
"effect/sample/" (a glowing spark of one particle, a lamp that is the same spark, and a square drawn from an effect mesh)
with their textures and a fly script (a bolt carrying the spark with a trail) and, under "drel work/effect/", every
effect the client and the start script register for the characters ("season1" those of the pay messages), "tree" (when the tree writer is given)
a conifer and a palm under "tree/sample/" with their bark and the composite pictures of their needles and fronds, "npc" (when the model writer
is given) the figure with a lower level of detail, the wolf, their motions, a crate house with its attribute file and a sword under "npc/sample/" with their textures, "item" the weapons' models and the bag items without a model lie on the ground as, the "pc" and "pc2" archives (likewise) every
player race with its race script and motion scripts (see player_races.py), "maps" (when the map writer is given) the sample map "sample_map" of
4 x 4 cells (hills, a lake, paths painted in a second texture, a small forest, a crate house, a lamp lit at night and
an ambience sound) with "atlasinfo.txt", "property" the properties of its placed objects, "textureset" its texture set
and "terrainmaps" its ground textures; "locale" also the item table made by the item table writer
(beside the packwriter unless --itemwriter says otherwise) and the monster table made by the monster table
writer (likewise, --mobwriter) with their keys in "configs/keys", the skill tables
and a per-skill file under "locale/drel/skill/", "acce" the (empty) sash scales, and "icon" item
icons; the other archives hold one small text each. The music "bgm/sample_theme.mp3" lies in the
installation's folder. Everything written is lower-case.
"""
import argparse
import ctypes
import ctypes.util
import glob
import io
import math
import os
import secrets
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

import player_races

HERE = os.path.dirname(os.path.abspath(__file__))

ARCHIVES = [
    "acce", "acce_boards", "background", "bgm", "bin", "effect", "environment", "guild", "icon", "interface",
    "item", "locale", "maps", "monster", "monster2_1", "monster2_2", "npc", "npc_mount", "npc_pet", "npc2",
    "pc_assassin", "pc_common", "pc_shaman", "pc_sura", "pc_warrior", "pc2_assassin", "pc2_common",
    "pc2_shaman", "pc2_sura", "pc2_warrior", "pc3", "property", "karvelind", "season1", "season2", "sound_1",
    "sound_2", "special", "terrainmaps", "textureset", "tree", "ui", "uiloading", "zone_1", "zone_2", "zone_3",
    "zone_4", "root",
]


def png_bytes(width, height, pixel):
    """An RGBA picture from pixel(x, y) -> (r, g, b, a)."""
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def tga_bytes(width, height, pixel):
    """An uncompressed 32-bit TGA picture, top row first, from pixel(x, y) -> (r, g, b, a)."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    return header + b"".join(bytes((b, g, r, a)) for y in range(height) for x in range(width)
                             for r, g, b, a in [pixel(x, y)])


def tone(rate, seconds, notes, channels):
    """Float frames of a few sine notes (frequency, start, length in seconds) with soft edges."""
    frames = []
    for i in range(int(rate * seconds)):
        t = i / rate
        value = 0.0
        for hz, start, length in notes:
            if start <= t < start + length:
                edge = min(1.0, (t - start) * 50, (start + length - t) * 50)
                value += 0.25 * edge * math.sin(2 * math.pi * hz * t)
        frames.append([value] * channels)
    return frames


def dds_bytes(width, height, pixel):
    """An uncompressed 32-bit DDS picture (BGRA in the file) from pixel(x, y) -> (r, g, b, a)."""
    header = struct.pack("<4s7I44x", b"DDS ", 124, 0x100F, height, width, width * 4, 0, 0)
    pixel_format = struct.pack("<8I", 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    caps = struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    data = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            data += bytes((b, g, r, a))
    return header + pixel_format + caps + bytes(data)


def mde_bytes(name, texture, frames):
    """An effect mesh of one mesh: frames of (alpha, positions, position indices, texture coordinates,
    texture coordinate indices), each counted per frame."""
    out = b"MDEData002\x00" + struct.pack("<II", 1, len(frames))
    out += name.encode().ljust(32, b"\x00") + texture.encode().ljust(128, b"\x00")
    for alpha, positions, indices, coords, coord_indices in frames:
        out += struct.pack("<BfIII", 0, alpha, len(positions) // 3, len(indices), len(coords) // 2)
        out += struct.pack("<%df" % len(positions), *positions) + struct.pack("<%dI" % len(indices), *indices)
        out += struct.pack("<%df" % len(coords), *coords) + struct.pack("<%dI" % len(coord_indices), *coord_indices)
    return out


SPARK_EFFECT = """BoundingSphereRadius 4
Group Particle
{
	Group EmitterProperty
	{
		MaxEmissionCount 1
		EmitterShape 0
		CycleLength 1
		CycleLoopEnable 1
		LoopCount 0
		List TimeEventEmissionCountPerSecond
		{
			0 20
		}
		List TimeEventLifeTime
		{
			0 1000
		}
		List TimeEventSizeX
		{
			0 6
		}
		List TimeEventSizeY
		{
			0 6
		}
	}
	Group ParticleProperty
	{
		BillboardType 0
		RotationType 0
		RotationSpeed 0
		RotationRandomStartingBegin 0
		RotationRandomStartingEnd 0
		StretchEnable 0
		TexAniType 0
		TexAniDelay 0.1
		TexAniRandomStartFrameEnable 0
		SrcBlendType 5
		DestBlendType 2
		List TimeEventScaleX
		{
			0 1
		}
		List TimeEventScaleY
		{
			0 1
		}
		List TimeEventColorRed
		{
			0 1
		}
		List TimeEventColorGreen
		{
			0 1
		}
		List TimeEventColorBlue
		{
			0 1
		}
		List TimeEventAlpha
		{
			0 1
		}
		List TimeEventRotation
		{
			0 0
		}
		List TextureFiles
		{
			spark.dds
		}
	}
}
"""

SQUARE_EFFECT = """BoundingSphereRadius 5
Group Mesh
{
	MeshFileName "square.mde"
	MeshAnimationLoopEnable 1
	MeshAnimationFrameDelay 0.1
	MeshElementCount 1
	Group MeshData0
	{
		BillboardType 0
		BlendingEnable 1
		BlendingSrcType 5
		BlendingDestType 6
		TextureAnimationLoopEnable 1
		TextureAnimationFrameDelay 0.1
	}
}
"""


# A bolt that flies straight and level, carrying the spark with a half-transparent pale blue trail of half
# a second.
BOLT_FLY = """InitialVelocity 80
Gravity 0
HitOnBackground 0
Range 150
Group AttachData
{
	Type 1
	FlyType 1
	AttachFile "spark.mse"
	TailFlag 1
	TailColor 2141246463
	TailLength 0.5
	TailSize 3
}
"""


# Digits of 5 x 7 pixels, one row a string, for the pictures of numbers the client draws: the damage numbers
# over the characters and the stack counts in the item slots.
DIGIT_ROWS = {
    "0": ("01110", "10001", "10011", "10101", "11001", "10001", "01110"),
    "1": ("00100", "01100", "00100", "00100", "00100", "00100", "01110"),
    "2": ("01110", "10001", "00001", "00010", "00100", "01000", "11111"),
    "3": ("11110", "00001", "00001", "01110", "00001", "00001", "11110"),
    "4": ("00010", "00110", "01010", "10010", "11111", "00010", "00010"),
    "5": ("11111", "10000", "11110", "00001", "00001", "10001", "01110"),
    "6": ("00110", "01000", "10000", "11110", "10001", "10001", "01110"),
    "7": ("11111", "00001", "00010", "00100", "01000", "01000", "01000"),
    "8": ("01110", "10001", "10001", "01110", "10001", "10001", "01110"),
    "9": ("01110", "10001", "10001", "01111", "00001", "00010", "01100"),
    "M": ("10001", "11011", "10101", "10101", "10001", "10001", "10001"),
    "I": ("01110", "00100", "00100", "00100", "00100", "00100", "01110"),
    "S": ("01111", "10000", "10000", "01110", "00001", "00001", "11110"),
}


def _arc(cx, cy, rx, ry, start, end, steps=24):
    """Points along an elliptic arc from angle `start` to `end` (degrees; y grows down, 90 is down)."""
    return [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]


# The damage numbers' letters as strokes on a grid 10 wide and 14 tall (y down): each a list of lines, each
# line a list of points. Drawn with round pens and smooth edges, they stay readable however the picture is
# scaled on the screen.
STROKE_LETTERS = {
    "0": [_arc(5, 7, 3.3, 5.5, 0, 360, 40)],
    "1": [[(2.8, 3.4), (5.6, 1.5), (5.6, 12.5)], [(2.8, 12.5), (8.2, 12.5)]],
    "2": [_arc(5, 4.6, 3.2, 3.1, 195, 390) + [(1.8, 12.5), (8.4, 12.5)]],
    "3": [_arc(5, 4.1, 3.0, 2.6, 205, 450) + _arc(5, 9.6, 3.4, 2.9, 270, 515)],
    "4": [[(6.8, 12.5), (6.8, 1.5), (1.5, 9.6), (8.6, 9.6)]],
    "5": [[(8.2, 1.5), (2.6, 1.5), (2.2, 6.6)] + _arc(5, 9.1, 3.3, 3.4, 230, 510)],
    "6": [_arc(7.2, 9.3, 5.4, 7.6, 262, 180) + _arc(5, 9.3, 3.2, 3.2, 180, 540, 40)],
    "7": [[(1.8, 1.5), (8.3, 1.5), (3.9, 12.5)]],
    "8": [_arc(5, 4.1, 2.8, 2.6, 0, 360, 32), _arc(5, 9.6, 3.3, 2.9, 0, 360, 32)],
    "9": [_arc(5, 4.7, 3.2, 3.2, 0, 360, 40), _arc(2.8, 4.7, 5.4, 7.6, 82, 0)],
    "M": [[(1.4, 12.5), (1.4, 1.5), (5, 8.4), (8.6, 1.5), (8.6, 12.5)]],
    "I": [[(5, 1.5), (5, 12.5)], [(2.8, 1.5), (7.2, 1.5)], [(2.8, 12.5), (7.2, 12.5)]],
    "S": [_arc(5, 4.2, 3.1, 2.7, 330, 90) + _arc(5, 9.7, 3.3, 2.8, 270, 510)],
}


def stroke_pixel(text, color, width, height, pen=0.95, outline=1.6):
    """pixel(x, y) of the text in the stroke letters, the letters 10 grid units wide side by side and as
    tall as the picture allows, centred, each with a dark outline; the edges are smoothed."""
    scale = min(width / (10.0 * len(text)), height / 14.0)
    left = (width - 10.0 * len(text) * scale) / 2
    top = (height - 14.0 * scale) / 2
    segments = []
    for index, letter in enumerate(text):
        for line in STROKE_LETTERS[letter]:
            points = [(left + (x + 10.0 * index) * scale, top + y * scale) for x, y in line]
            segments += list(zip(points, points[1:]))
    pen_px = pen * scale

    def distance(px, py):
        best = 1e9
        for (ax, ay), (bx, by) in segments:
            dx, dy = bx - ax, by - ay
            length = dx * dx + dy * dy
            t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
            best = min(best, math.hypot(px - ax - t * dx, py - ay - t * dy))
        return best

    def pixel(x, y):
        d = distance(x + 0.5, y + 0.5)
        fill = max(0.0, min(1.0, pen_px + 0.5 - d))
        edge = max(0.0, min(1.0, pen_px + outline + 0.5 - d))
        alpha = int(edge * 255 + 0.5)
        if alpha == 0:
            return (0, 0, 0, 0)
        # The pen's colour over a dark rim.
        share = fill / edge
        return tuple(int(c * share + 0.5) for c in color[:3]) + (alpha,)
    return pixel


def glyph_pixel(text, scale, color, width, height):
    """pixel(x, y) of the text in the digit font, `scale` pixels a font pixel, centred in a picture of
    width x height, with a dark outline one pixel wide."""
    columns = 6 * len(text) - 1
    left = (width - columns * scale) // 2
    top = (height - 7 * scale) // 2

    def lit(x, y):
        fx, fy = x - left, y - top
        if fx < 0 or fy < 0:
            return False
        column, row = fx // scale, fy // scale
        if row >= 7 or column >= columns or column % 6 == 5:
            return False
        return DIGIT_ROWS[text[column // 6]][row][column % 6] == "1"

    def pixel(x, y):
        if lit(x, y):
            return color
        if any(lit(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            return (16, 8, 4, 255)
        return (0, 0, 0, 0)
    return pixel


# A number over a character: one picture that starts above the names over the character's head, rises
# and fades over its life.
DAMAGE_EFFECT = """BoundingSphereRadius 20
Group Particle
{
	List TimeEventPosition
	{
		0 MOVING_TYPE_DIRECT 0 0 %(lift)d
	}
	Group EmitterProperty
	{
		MaxEmissionCount 1
		EmitterShape 0
		CycleLength %(life)s
		CycleLoopEnable 0
		LoopCount 1
		List TimeEventEmissionCountPerSecond
		{
			0 100
		}
		List TimeEventLifeTime
		{
			0 %(life)s
		}
		List TimeEventSizeX
		{
			0 %(half_height)g
		}
		List TimeEventSizeY
		{
			0 %(half_width)g
		}
		List TimeEventEmittingVelocity
		{
			0 %(rise)d
		}
		List TimeEventEmittingDirectionX
		{
			0 0
		}
		List TimeEventEmittingDirectionY
		{
			0 0
		}
		List TimeEventEmittingDirectionZ
		{
			0 1
		}
	}
	Group ParticleProperty
	{
		BillboardType 0
		RotationType 0
		RotationSpeed 0
		RotationRandomStartingBegin 0
		RotationRandomStartingEnd 0
		StretchEnable 0
		TexAniType 0
		TexAniDelay 0.1
		TexAniRandomStartFrameEnable 0
		SrcBlendType 5
		DestBlendType 6
		List TimeEventScaleX
		{
			0 1
		}
		List TimeEventScaleY
		{
			0 1
		}
		List TimeEventColorRed
		{
			0 1
		}
		List TimeEventColorGreen
		{
			0 1
		}
		List TimeEventColorBlue
		{
			0 1
		}
		List TimeEventAlpha
		{
			0 1
			0.7 1
			1 0
		}
		List TimeEventRotation
		{
			0 0
		}
		List TextureFiles
		{
			%(texture)s
		}
	}
}
"""

# Sparks rising from a spot: a short burst (a hit, or red sparks round a character a potion heals), or a
# few at a time for as long as the effect lasts (the glint of an item lying on the ground).
BURST_EFFECT = """BoundingSphereRadius 30
Group Particle
{
	Group EmitterProperty
	{
		MaxEmissionCount %(count)d
		EmitterShape 0
		CycleLength %(cycle)s
		CycleLoopEnable %(loop)d
		LoopCount %(loops)d
		List TimeEventEmissionCountPerSecond
		{
			0 %(rate)d
		}
		List TimeEventLifeTime
		{
			0 %(cycle)s
		}
		List TimeEventSizeX
		{
			0 %(size)d
		}
		List TimeEventSizeY
		{
			0 %(size)d
		}
		List TimeEventEmittingSize
		{
			0 %(spread)d
		}
		List TimeEventEmittingVelocity
		{
			0 %(rise)d
		}
		List TimeEventEmittingDirectionZ
		{
			0 1
		}
	}
	Group ParticleProperty
	{
		BillboardType 0
		RotationType 0
		RotationSpeed 0
		RotationRandomStartingBegin 0
		RotationRandomStartingEnd 0
		StretchEnable 0
		TexAniType 0
		TexAniDelay 0.1
		TexAniRandomStartFrameEnable 0
		SrcBlendType 5
		DestBlendType %(blend)d
		List TimeEventScaleX
		{
			0 1
		}
		List TimeEventScaleY
		{
			0 1
		}
		List TimeEventColorRed
		{
			0 %(red)s
		}
		List TimeEventColorGreen
		{
			0 %(green)s
		}
		List TimeEventColorBlue
		{
			0 %(blue)s
		}
		List TimeEventAlpha
		{
			0 %(alpha)s
			1 0
		}
		List TimeEventRotation
		{
			0 0
		}
		List TextureFiles
		{
			spark.dds
		}
	}
}
"""


def character_effect_files(folder):
    """The effects the start script registers for the characters, under "drel work/effect/" of the effect
    archive: the damage numbers (a picture per digit, the numbers of the player's target pale yellow, those
    of the player's own damage red, and the misses), a hit and a potion's healing; and the glint the client
    shows on an item lying on the ground."""
    base = os.path.join(folder, "drel work", "effect")
    values = os.path.join(base, "affect", "damagevalue")
    # The client sets a number's digits 30 units apart: a digit is narrower, so that they never overlap.
    # A number starts above the names over its character's head (the character's height, plus a lift) and
    # rises RISE units a second for LIFE seconds. The client starts each number of a character clear of
    # that character's numbers still in the air: over the head once the last one has risen out of the way
    # (a quarter of a second and more), else beside it.
    # The numbers over the player's target start higher, above the player's own names: the target mostly
    # stands beside the player, and is often smaller. A picture's size is given as half its height (size x)
    # and half its width (size y).
    lift, target_lift, rise, life = 105, 190, 160, "1.2"
    for name, texture, size in (("target.mse", "target_0.dds", 40), ("nontarget.mse", "target_0.dds", 34),
                                ("damage.mse", "damage_0.dds", 40), ("damage_1.mse", "damage_0.dds", 40),
                                ("poison.mse", "damage_0.dds", 34), ("miss.mse", "miss.dds", 34),
                                ("target_miss.mse", "target_miss.dds", 34)):
        # A digit's picture is two thirds as wide as it is tall, the word's eight thirds.
        wide = size * 2 / 3 if texture.endswith("_0.dds") else size * 8 / 3
        write(os.path.join(values, name), DAMAGE_EFFECT % {
            "half_width": wide / 2, "half_height": size / 2, "rise": rise, "life": life,
            "lift": target_lift if name.startswith("target") else lift, "texture": texture})
    for digit in "0123456789":
        write(os.path.join(values, "target_%s.dds" % digit), dds_bytes(32, 48, stroke_pixel(digit, (255, 236, 140), 32, 48)))
        write(os.path.join(values, "damage_%s.dds" % digit), dds_bytes(32, 48, stroke_pixel(digit, (255, 96, 72), 32, 48)))
    write(os.path.join(values, "miss.dds"), dds_bytes(128, 48, stroke_pixel("MISS", (220, 220, 255), 128, 48)))
    write(os.path.join(values, "target_miss.dds"), dds_bytes(128, 48, stroke_pixel("MISS", (255, 236, 140), 128, 48)))

    spark_files(base, (
        ("hit/blow_1/blow_1_low.mse", (1, 0.85, 0.5), 14, 20, 120, BURST),
        ("etc/recuperation/drugup_red.mse", (1, 0.25, 0.2), 10, 30, 90, BURST),
        ("etc/dropitem/dropitem.mse", (1, 0.9, 0.55), 8, 16, 40, GLINT)))


# How sparks come: a short burst, a few at a time for as long as the effect lasts (the cycle repeats for
# ever), or a small puff; sparks add their light to what lies behind them, a puff (of dust) covers it.
BURST = {"count": 12, "cycle": "0.6", "loop": 0, "loops": 1, "rate": 60, "blend": 2, "alpha": 1}
GLINT = {"count": 6, "cycle": "1.2", "loop": 1, "loops": 0, "rate": 5, "blend": 2, "alpha": 1}
PUFF = {"count": 5, "cycle": "0.8", "loop": 0, "loops": 1, "rate": 40, "blend": 6, "alpha": 0.45}


def spark_files(base, effects):
    """Spark effects under `base`, each (path, colour, size, spread, rise, timing), with the spark's picture
    beside each."""
    def glow(x, y):
        d = math.hypot(x - 15.5, y - 15.5) / 16
        return (255, 255, 255, int(max(0.0, min(1.0, 1.4 - 1.6 * d)) * 255 + 0.5))
    for name, colour, size, spread, rise, timing in effects:
        path = os.path.join(base, *name.split("/"))
        write(path, BURST_EFFECT % dict(timing, size=size, spread=spread, rise=rise, red="%g" % colour[0],
                                        green="%g" % colour[1], blue="%g" % colour[2]))
        write(os.path.join(os.path.dirname(path), "spark.dds"), dds_bytes(32, 32, glow))


def startup_effect_files(effect_folder, season_folder):
    """The other effects the client registers as it starts, so that it finds every one it names: under
    "drel work/effect/" of the effect archive the dust a walk raises, the marks of the character under the
    pointer (pale blue) and of the player's target (orange), at their feet, the sparks of a critical and
    a piercing hit, the glows of the potions and buffs of other colours, the stars of a stunned character,
    fireworks and the bursts of a share of damage; under "season1/effect/" of the season archive the bursts
    of the pay messages. The marks glint low, far below the damage numbers over their characters."""
    spark_files(os.path.join(effect_folder, "drel work", "effect"), (
        ("etc/dust/dust.mse", (0.62, 0.55, 0.44), 12, 14, 18, PUFF),
        ("etc/dust/running_dust.mse", (0.62, 0.55, 0.44), 16, 20, 24, PUFF),
        ("etc/click/click_select.mse", (0.3, 0.6, 1), 6, 26, 10, GLINT),
        ("etc/click/click_glow_select.mse", (0.8, 0.3, 0.1), 7, 26, 10, GLINT),
        ("hit/critical.mse", (1, 0.6, 0.2), 16, 16, 80, BURST),
        ("hit/gwantong.mse", (0.85, 0.9, 1), 12, 10, 60, BURST),
        ("etc/recuperation/drugup_blue.mse", (0.3, 0.55, 1), 10, 30, 90, BURST),
        ("etc/recuperation/drugup_green.mse", (0.35, 1, 0.45), 10, 30, 90, BURST),
        ("etc/recuperation/drugup_purple.mse", (0.75, 0.4, 1), 10, 30, 90, BURST),
        ("etc/recuperation/autodrugup_red.mse", (1, 0.25, 0.2), 8, 24, 70, BURST),
        ("etc/recuperation/autodrugup_blue.mse", (0.3, 0.55, 1), 8, 24, 70, BURST),
        ("etc/buff/buff_item1.mse", (1, 0.7, 0.3), 10, 30, 100, BURST),
        ("etc/buff/buff_item2.mse", (0.4, 1, 0.9), 10, 30, 100, BURST),
        ("etc/buff/buff_item3.mse", (1, 0.5, 0.9), 10, 30, 100, BURST),
        ("etc/buff/buff_item4.mse", (0.6, 0.7, 1), 10, 30, 100, BURST),
        ("etc/stun/stun.mse", (1, 0.7, 0.3), 6, 12, 8, GLINT),
        ("etc/firecracker/newyear_firecracker.mse", (1, 0.4, 0.3), 8, 40, 160, BURST),
        ("etc/firecracker/paing_i.mse", (0.5, 0.8, 1), 8, 30, 40, BURST),
        ("hit/percent_damage1.mse", (1, 0.5, 0.4), 10, 16, 60, BURST),
        ("hit/percent_damage2.mse", (1, 0.5, 0.4), 12, 20, 70, BURST),
        ("hit/percent_damage3.mse", (1, 0.5, 0.4), 14, 24, 80, BURST)))
    spark_files(os.path.join(season_folder, "season1", "effect"), (
        ("paymessage_warning.mse", (1, 0.3, 0.3), 10, 30, 90, BURST),
        ("paymessage_decide.mse", (0.3, 1, 0.4), 10, 30, 90, BURST)))


def number_pictures(folder):
    """The pictures of the characters a number line draws (item counts in the slots): a sheet of the ten
    digits and a sub-image of it for each, under "drel work/ui/game/taskbar/" of the interface archive."""
    base = os.path.join(folder, "drel work", "ui", "game", "taskbar")
    width, height = 8, 10

    def sheet(x, y):
        return glyph_pixel(str(x // width), 1, (255, 250, 235, 255), width, height)(x % width, y)
    write(os.path.join(base, "digits.png"), png_bytes(10 * width, height, sheet))
    for digit in range(10):
        write(os.path.join(base, "%d.sub" % digit),
              "title subImage\nversion 2.0\nimage \"digits.png\"\nleft %d\ntop 0\nright %d\nbottom %d\n" %
              (digit * width, digit * width + width, height))


def effect_files(folder):
    """The sample effects and what they read, under "effect/sample/" of the effect archive."""
    base = os.path.join(folder, "effect", "sample")

    def glow(x, y):
        d = math.hypot(x - 15.5, y - 15.5) / 16
        return (255, 196, 88, int(max(0.0, min(1.0, 1.4 - 1.6 * d)) * 255 + 0.5))

    def face(x, y):
        frame = max(abs(x - 15.5), abs(y - 15.5)) > 12.5
        return (230, 240, 255, 255) if frame else (64, 120, 240, 255)

    write(os.path.join(base, "spark.mse"), SPARK_EFFECT)
    # The sample map's lamp: a file of one of the names lit only while the map's environment is dark.
    write(os.path.join(base, "fire_obj-0010.mse"), SPARK_EFFECT)
    write(os.path.join(base, "spark.dds"), dds_bytes(32, 32, glow))
    write(os.path.join(base, "square.mse"), SQUARE_EFFECT)
    write(os.path.join(base, "bolt.msf"), BOLT_FLY)
    write(os.path.join(base, "square.dds"), dds_bytes(32, 32, face))
    h = 3.0
    square = (1.0, [-h, 0, -h, h, 0, -h, h, 0, h, -h, 0, h], [0, 1, 2, 0, 2, 3], [0, 0, 1, 0, 1, 1, 0, 1],
              [0, 1, 2, 0, 2, 3])
    write(os.path.join(base, "square.mde"), mde_bytes("square", "effect/sample/square.dds", [square]))


def race_files(sources):
    """The sample race folders of tools/sample/race under "d:/drel work/npc/" of the npc archive, where the race
    manager looks for races of the npc range; their motion sound scripts go to the sound archive."""
    races = os.path.join(HERE, "race")
    for race in sorted(os.listdir(races)):
        for name in sorted(os.listdir(os.path.join(races, race))):
            source = os.path.join(races, race, name)
            if name.endswith(".mss"):
                target = os.path.join(sources["sound_1"], "sound", "npc", race, name)
            else:
                target = os.path.join(sources["npc"], "drel work", "npc", race, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(source, target)


def tree_files(folder, treewriter, stage):
    """The sample conifer and palm under "tree/sample/" of the tree archive, with the bark and the composite
    picture of needles or fronds each names."""
    written = os.path.join(stage, "treewriter")
    result = subprocess.run([treewriter, written], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("make_sample: %s failed: %s" % (treewriter, result.stderr.strip()))
    base = os.path.join(folder, "tree", "sample")
    os.makedirs(base, exist_ok=True)

    def bark(x, y):
        n = (x * 7919 + y * 104729) % 37
        return (102 + n, 71 + n, 46 + n, 255)

    def needles(x, y):
        # A tuft of needles: dark green strokes fanning out from the middle, open between them.
        dx, dy = x - 15.5, y - 15.5
        inside = dx * dx + dy * dy < 15.5 * 15.5 and (x * 5 + y * 3) % 4 != 0
        n = (x * 31 + y * 17) % 23
        return (70 + n, 170 + n, 80 + n // 2, 255 if inside else 0)

    def frond(x, y):
        # A palm frond along the picture's height: its blade widest in the middle, cut into leaflets.
        half = 8.0 * (1.0 - abs(y - 31.5) / 32.0)
        inside = abs(x - 7.5) < half + 0.5 and (y % 4 != 0 or abs(x - 7.5) < 1.0)
        n = (x * 13 + y * 7) % 19
        return (110 + n, 200 + n, 70 + n // 2, 255 if inside else 0)

    for tree, texture in (("conifer.spt", "pine_bark.dds"), ("palm.spt", "palm_bark.dds")):
        shutil.copy(os.path.join(written, tree), os.path.join(base, tree))
        write(os.path.join(base, texture), dds_bytes(32, 32, bark))
    write(os.path.join(base, "conifer_composite.dds"), dds_bytes(32, 32, needles))
    write(os.path.join(base, "palm_composite.dds"), dds_bytes(32, 64, frond))


def wav_bytes(rate, frames):
    """A 16-bit PCM WAV file of the frames."""
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as out:
        out.setnchannels(len(frames[0]))
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<%dh" % len(f), *(int(v * 32767) for v in f)) for f in frames))
    return buffer.getvalue()


def write_mp3(path, rate, frames):
    """An MP3 file of the frames, encoded through the system's sound file library."""
    sndfile = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                    ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    sndfile.sf_open.restype = ctypes.c_void_p
    sndfile.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
    sndfile.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    sndfile.sf_close.argtypes = [ctypes.c_void_p]
    info = Info(0, rate, len(frames[0]), 0x230000 | 0x0082, 0, 0)  # MPEG, layer III
    os.makedirs(os.path.dirname(path), exist_ok=True)
    handle = sndfile.sf_open(path.encode(), 0x20, ctypes.byref(info))  # write
    if not handle:
        sys.exit("make_sample: cannot encode %s" % path)
    samples = (ctypes.c_float * (len(frames) * len(frames[0])))(*[v for f in frames for v in f])
    sndfile.sf_writef_float(handle, samples, len(frames))
    sndfile.sf_close(handle)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def keys_text():
    return "".join([
        "# Keys made for this sample installation.\n",
        "pack_key_table_1 %s\n" % secrets.token_hex(32),
        "pack_key_table_2 %s\n" % secrets.token_hex(32),
        "pack_key_mix %s\n" % secrets.token_hex(8),
        "pack_info_label %s\n" % ("qv-sample-" + secrets.token_hex(3)[:5]),
        "pack_index_suffix %s\n" % secrets.token_hex(3),
        # The login keys of the locales are the ones the servers expect, not made per installation: the
        # locale picks one, and it enciphers the authentication, the game login and the mark connections.
        "locale_key_drel lumolumolumolumo\n",
        "locale_key_we_korea 8093kwpz6175rvxu\n",
        "locale_addr_key %s\n" % secrets.token_hex(16),
        # The session-key cipher the client and the sample server share (made per installation).
        "auth_key_string %s\n" % secrets.token_hex(16),
        "auth_key_table_seed %d\n" % secrets.randbits(32),
        "auth_key_table_xor %d\n" % secrets.randbits(32),
        "auth_key_table_add %d\n" % secrets.randbits(32),
        # Seconds a login connection waits for the server's next packet before it gives up.
        "server_answer_timeout 15\n",
        "item_proto_key %s\n" % secrets.token_hex(16),
        "mob_proto_key %s\n" % secrets.token_hex(16),
    ])


# The font files the text atlas opens, made from Debian's font packages (fonts-dejavu-core, fonts-nanum):
# the regular face draws Latin, Vietnamese and Arabic, the semibold file Hangul, the title face is a serif.
SAMPLE_FONTS = {
    "font/inter-medium.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "font/inter-semibold.ttf": "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf",
    "font/quorvan-title-cinzel.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
}


SAMPLE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Quorvan news</title>
<style>
body { margin: 0; padding: 12px 16px; background: #f4ecd8; color: #2b2118; font: 14px sans-serif; }
h1 { margin: 0 0 8px; font-size: 18px; color: #7a3b12; }
li { margin: 4px 0; }
</style></head>
<body><h1>Quorvan news</h1>
<p>Welcome to the sample world. Log in as <b>sample</b> with the password <b>sample</b>.</p>
<ul><li>W A S D or the arrow keys walk, the space bar attacks, a click on the ground walks there.</li>
<li>Drag with the right or the middle mouse button to turn the camera around you.</li>
<li>Click the guard to talk to it and to open its shop; click an item to buy it.</li>
<li>The wolf beside you fights back: strike it until it falls. It returns after a while.</li>
<li>Right-click a potion, or press its quick slot's key, to drink it; drag items between slots.</li>
<li>Z picks up what lies near you; Return opens the chat, Escape closes it.</li></ul>
</body></html>
"""


def write_login_pictures(folder):
    """The pictures of the start script's login window: the board, an input field and a button's states."""
    def board(x, y):
        edge = min(x, y, 359 - x, 259 - y)
        if edge < 2:
            return (182, 155, 85, 255)
        if edge < 4:
            return (40, 30, 18, 255)
        shade = 24 + (y * 20) // 260
        return (shade, shade + 6, shade + 4, 240)

    def field(x, y):
        edge = min(x, y, 199 - x, 23 - y)
        return (118, 90, 45, 255) if edge < 1 else (10, 12, 11, 255)

    def button(fill, light):
        def pixel(x, y):
            edge = min(x, y, 95 - x, 27 - y)
            if edge < 1:
                return light
            return tuple(min(255, c + (6 if y < 14 else 0)) for c in fill) + (255,)
        return pixel

    write(os.path.join(folder, "board.png"), png_bytes(360, 260, board))
    write(os.path.join(folder, "field.png"), png_bytes(200, 24, field))
    write(os.path.join(folder, "button_up.png"), png_bytes(96, 28, button((23, 35, 31), (182, 155, 85, 255))))
    write(os.path.join(folder, "button_over.png"), png_bytes(96, 28, button((35, 55, 47), (240, 210, 138, 255))))
    write(os.path.join(folder, "button_down.png"), png_bytes(96, 28, button((48, 72, 60), (240, 210, 138, 255))))


def has_setting(keys, name):
    with open(keys, encoding="utf-8") as lines:
        return any(line.split(None, 1)[:1] == [name] for line in lines)


def write_item_table(itemwriter, keys, out):
    """The locale's item table from items/item_table.txt: enciphered with the installation's key when its
    settings hold one, else only compressed."""
    key_args = ["--keys", keys] if has_setting(keys, "item_proto_key") else ["--plain"]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    result = subprocess.run([itemwriter] + key_args + [os.path.join(HERE, "items", "item_table.txt"), out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("make_sample: the item table failed: %s" % result.stderr.strip())


def write_monster_table(mobwriter, keys, out):
    """The locale's monster table from monsters/mob_table.txt: enciphered with the installation's key when
    its settings hold one, else only compressed."""
    key_args = ["--keys", keys] if has_setting(keys, "mob_proto_key") else ["--plain"]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    result = subprocess.run([mobwriter] + key_args + [os.path.join(HERE, "monsters", "mob_table.txt"), out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("make_sample: the monster table failed: %s" % result.stderr.strip())


def archive_sources(stage, itemwriter, mobwriter, keys, treewriter=None):
    """Folder of each archive's files, made under `stage`."""
    sources = {}
    for name in ARCHIVES:
        folder = os.path.join(stage, name)
        write(os.path.join(folder, "sample", name + ".txt"), "sample archive %s\n" % name)
        sources[name] = folder
    root = sources["root"]
    shutil.copy(os.path.join(HERE, "root", "system.py"), os.path.join(root, "system.py"))
    # The modules the start script loads from the packs, the script that logs in to the sample server among
    # them. Each ends with a line that names it, so that the start script knows one cut short, though what is
    # left of it may still read as a script.
    modules = [os.path.join(HERE, "..", "sample_server", "sample_login.py")]
    modules += sorted(glob.glob(os.path.join(HERE, "root", "sample_*.py")))
    for source in modules:
        name = os.path.basename(source)
        with open(source, "rb") as module:
            write(os.path.join(root, name), module.read() + ("# end of %s\n" % name).encode())
    write(os.path.join(root, "sample", "about.txt"), "Quorvan sample installation, made by tools/sample\n")
    locale = sources["locale"]
    for dirpath, _, files in os.walk(os.path.join(HERE, "locale")):
        for name in files:
            source = os.path.join(dirpath, name)
            target = os.path.join(locale, "locale", os.path.relpath(source, os.path.join(HERE, "locale")).lower())
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(source, target)
    # The page the start script shows in the game's web page window (module "pack" reads only texts).
    write(os.path.join(sources["ui"], "sample", "news_html.txt"), SAMPLE_PAGE)
    write_item_table(itemwriter, keys, os.path.join(locale, "locale", "drel", "item_proto"))
    write_monster_table(mobwriter, keys, os.path.join(locale, "locale", "drel", "mob_proto"))
    # The sash scales the locale load reads: the sample carries no sash yet, so the file has no line.
    write(os.path.join(sources["acce"], "acce", "item_scale.txt"), "\n")
    # Item icons: the training sword's own, and the one items without an icon fall back to.
    write(os.path.join(sources["icon"], "icon", "item", "00010.tga"),
          tga_bytes(32, 32, lambda x, y: (160 + 2 * y, 160 + 2 * y, 176, 255 if abs(x - y) < 4 else 0)))
    write(os.path.join(sources["icon"], "icon", "item", "27995.tga"),
          tga_bytes(32, 32, lambda x, y: (120, 90, 40, 255 if 4 <= x < 28 and 8 <= y < 28 else 0)))
    # The bow, the armour, the arrows and the potion, as tall as their items; and the inventory's cell.
    write(os.path.join(sources["icon"], "icon", "item", "02000.tga"),
          tga_bytes(32, 64, lambda x, y: (150, 100, 50, 255 if abs(x - 8 - abs(y - 32) // 3) < 3 or x == 12 else 0)))
    write(os.path.join(sources["icon"], "icon", "item", "11200.tga"),
          tga_bytes(32, 96, lambda x, y: (140, 90, 60, 255 if 4 <= x < 28 and 8 <= y < 88 and (y < 30 or 8 <= x < 24) else 0)))
    # A bundle of arrows: shafts leaning to the right with their heads at the top.
    write(os.path.join(sources["icon"], "icon", "item", "08000.tga"),
          tga_bytes(32, 32, lambda x, y: (170, 140, 90, 255 if 4 <= y < 30 and (x - y // 3) % 7 == 2 else 0)))
    write(os.path.join(sources["icon"], "icon", "item", "27001.tga"),
          tga_bytes(32, 32, lambda x, y: (220, 40, 40, 255 if (x - 16) ** 2 + (y - 19) ** 2 < 100 or (13 <= x < 19 and 4 <= y < 12) else 0)))
    write(os.path.join(sources["ui"], "sample", "slot.png"),
          png_bytes(32, 32, lambda x, y: (40, 36, 30, 255) if 0 < x < 31 and 0 < y < 31 else (90, 80, 60, 255)))
    write_login_pictures(os.path.join(sources["ui"], "sample", "login"))
    # What shiny surfaces reflect: a sky over a horizon, and a warmer one. Decoded by content, whatever
    # the name's extension says.
    special = os.path.join(sources["special"], "drel work", "special")
    # The picture ground is drawn with where its own texture cannot be read.
    write(os.path.join(special, "error.tga"), tga_bytes(4, 1, lambda x, y: (255, 0, 255, 255)))
    write(os.path.join(special, "spheremap.jpg"),
          png_bytes(64, 64, lambda x, y: (150 + y, 180 + y // 2, 230, 255) if y < 36 else (70 + y, 64 + y, 56, 255)))
    write(os.path.join(special, "spheremap01.jpg"),
          png_bytes(64, 64, lambda x, y: (230, 170 + y, 110 + y, 255) if y < 36 else (90 + y, 60 + y, 40, 255)))
    for target, source in SAMPLE_FONTS.items():
        if not os.path.exists(source):
            print("make_sample.py: %s is missing (install the packages of scripts/deps.txt); text will draw as "
                  "\"?\"" % source, file=sys.stderr)
            continue
        os.makedirs(os.path.dirname(os.path.join(sources["ui"], target)), exist_ok=True)
        shutil.copy(source, os.path.join(sources["ui"], target))
    # An interface sound in the packs; the start script plays it when the window opens.
    write(os.path.join(sources["sound_1"], "sound", "ui", "sample_chime.wav"),
          wav_bytes(22050, tone(22050, 0.6, [(660, 0.0, 0.25), (880, 0.2, 0.4)], 1)))
    # The sample map's sound of the place, looped near its forest.
    write(os.path.join(sources["sound_1"], "sound", "ambience", "sample_birds.wav"),
          wav_bytes(22050, tone(22050, 2.0, [(1760, 0.1, 0.08), (2093, 0.3, 0.06), (1568, 1.2, 0.1)], 1)))
    effect_files(sources["effect"])
    character_effect_files(sources["effect"])
    startup_effect_files(sources["effect"], sources["season1"])
    number_pictures(sources["ui"])
    race_files(sources)
    if treewriter:
        tree_files(sources["tree"], treewriter, stage)
    return sources


def add_models(sources, modelwriter):
    """The sample models and their textures in the "npc" archive, under npc/sample/."""
    folder = os.path.join(sources["npc"], "npc", "sample")
    result = subprocess.run([modelwriter, folder], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("make_sample: %s failed: %s" % (modelwriter, result.stderr.strip()))
    # The figure's rows: skin, tunic, sleeves, trousers; the wolf's: coat, muzzle and ears, legs, tail. The
    # leather armour (item 11200) is the figure in a tunic and sleeves of leather.
    figure = ((222, 182, 140), (58, 92, 150), (48, 74, 120), (92, 70, 48))
    leather = ((222, 182, 140), (150, 96, 40), (118, 74, 32), (92, 70, 48))
    wolf = ((128, 122, 112), (96, 90, 84), (104, 98, 90), (164, 158, 148))
    for name, rows in (("figure.png", figure), ("leather.png", leather), ("wolf.png", wolf)):
        write(os.path.join(folder, name), png_bytes(4, 4, lambda x, y, rows=rows: rows[y] + (255,)))
    write(os.path.join(folder, "prop.png"), png_bytes(8, 8, lambda x, y: (150 + 10 * ((x + y) % 2), 110, 60, 255)))
    write(os.path.join(folder, "weapon.png"), png_bytes(4, 4, lambda x, y: (200, 205, 215, 255)))
    # What the item list names in the "item" archive: the weapons' models (the sword for each), and the small
    # box an item without a model of its own lies on the ground as; each with the texture it names beside it.
    items = os.path.join(sources["item"], "drel work", "item")
    for model, source, texture in (("weapon/00010.gr2", "sword.gr2", "weapon.png"),
                                   ("weapon/02000.gr2", "sword.gr2", "weapon.png"),
                                   ("etc/item_bag.gr2", "bag.gr2", "prop.png")):
        target = os.path.join(items, *model.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(os.path.join(folder, source), target)
        shutil.copy(os.path.join(folder, texture), os.path.join(os.path.dirname(target), texture))
    os.remove(os.path.join(folder, "bag.gr2"))


def add_map(sources, mapwriter, stage):
    """The sample map made by the map writer: the map folder and the atlas in "maps", the texture set in
    "textureset", the ground textures in "terrainmaps", the properties of its placed objects in "property",
    the water frames and the snow flake in "special", the lens-flare and cloud pictures in "environment", the
    minimap's pictures in "ui" and the map's point file in "locale"."""
    written = os.path.join(stage, "mapwriter")
    result = subprocess.run([mapwriter, written], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("make_sample: %s failed: %s" % (mapwriter, result.stderr.strip()))
    for dirpath, _, files in os.walk(written):
        for name in files:
            source = os.path.join(dirpath, name)
            relative = os.path.relpath(source, written)
            if relative.startswith("drel work" + os.sep + "terrainmaps"):
                archive = "terrainmaps"
            elif relative.startswith("textureset" + os.sep):
                archive = "textureset"
            elif relative.startswith("drel work" + os.sep + "special"):
                archive = "special"
            elif relative.startswith("drel work" + os.sep + "environment"):
                archive = "environment"
            elif relative.startswith("property" + os.sep):
                archive = "property"
            elif relative.startswith("drel work" + os.sep + "ui"):
                archive = "ui"
            elif relative.startswith("locale" + os.sep):
                archive = "locale"
            else:
                archive = "maps"
            target = os.path.join(sources[archive], relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(source, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--packwriter", required=True)
    parser.add_argument("--itemwriter", help="the item table writer (default: beside the packwriter)")
    parser.add_argument("--mobwriter", help="the monster table writer (default: beside the packwriter)")
    parser.add_argument("--client")
    parser.add_argument("--treewriter", help="the tree writer, for the sample trees")
    parser.add_argument("--keys", help="use this key settings file instead of making new keys")
    parser.add_argument("--modelwriter", help="the model file writer; without it the installation has no models")
    parser.add_argument("--mapwriter", help="the map writer; without it the installation has no map")
    args = parser.parse_args()

    itemwriter = args.itemwriter or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.packwriter))),
                                                 "itemwriter", "itemwriter")
    if not os.path.exists(itemwriter):
        sys.exit("make_sample: the item table writer %s is missing (build the target itemwriter)" % itemwriter)
    mobwriter = args.mobwriter or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.packwriter))),
                                               "mobwriter", "mobwriter")
    if not os.path.exists(mobwriter):
        sys.exit("make_sample: the monster table writer %s is missing (build the target mobwriter)" % mobwriter)
    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "configs"), exist_ok=True)
    keys = os.path.join(out, "configs", "keys")
    if args.keys:
        shutil.copy(args.keys, keys)
    else:
        write(keys, keys_text())
    write(os.path.join(out, "locale.cfg"), "10000 65001 drel\n")
    # The player's settings of a sample run: a window of its own on the desktop, and the sharpening pass
    # switched on so that the world is drawn through the post-process.
    write(os.path.join(out, "configs", "client"), "WIDTH\t1024\nHEIGHT\t768\nWINDOWED\t1\nFULL_WINDOWED\t0\n"
          "GRAPHICS_CONFIG_VERSION\t2\nGRAPHICS_RESOURCE_POST_PROCESS\t1\n")
    write(os.path.join(out, "orlem2client.dat"), "[drel]\nAPP_NAME=Quorvan\n\n[en]\nAPP_NAME=Quorvan\n")
    # The music is read from the installation's folder, not from the packs: a short phrase that loops.
    write_mp3(os.path.join(out, "bgm", "sample_theme.mp3"), 44100,
              tone(44100, 4.0, [(262, 0.0, 1.0), (330, 1.0, 1.0), (392, 2.0, 1.0), (330, 3.0, 1.0)], 2))
    if args.client:
        shutil.copy(args.client, os.path.join(out, "app.bin"))

    os.makedirs(os.path.join(out, "pack"), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qv-sample-") as stage:
        sources = archive_sources(stage, itemwriter, mobwriter, keys, args.treewriter)
        if args.modelwriter:
            add_models(sources, args.modelwriter)
            player_races.add(sources, args.modelwriter)
        if args.mapwriter:
            add_map(sources, args.mapwriter, stage)
        for name, folder in sources.items():
            archive = os.path.join(out, "pack", name + ".qvp")
            result = subprocess.run([args.packwriter, "create", "--keys", keys, archive, folder],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if result.returncode != 0:
                sys.exit("make_sample: %s failed: %s" % (archive, result.stderr.strip()))
    print(out)


if __name__ == "__main__":
    main()
