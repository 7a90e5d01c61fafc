#!/usr/bin/python3
"""Makes the sample installation of the client from the sources in this folder.

    make_sample.py --out DIR --packwriter PATH [--client PATH]

Writes into DIR: the client executable (when given), "configs/keys" with pack keys and locale keys made
for this installation, "locale.cfg", "orlem2client.dat", and every pack archive the start-up opens under
"pack/": "root" holds the start script "system.py", "locale" the locale's texts, "ui" a generated
picture and the interface fonts, "sound_1" a generated interface sound; the other archives hold one small
text each. The music "bgm/sample_theme.mp3" lies in the installation's folder. Everything written is
lower-case.
"""
import argparse
import ctypes
import ctypes.util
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
        # The login keys of the locales are the ones the servers expect, not made per installation.
        "locale_key_drel lumolumolumolumo\n",
        "locale_key_we_korea 8093kwpz6175rvxu\n",
        "locale_addr_key %s\n" % secrets.token_hex(16),
    ])


# The font files the text atlas opens, made from Debian's font packages (fonts-dejavu-core, fonts-nanum):
# the regular face draws Latin, Vietnamese and Arabic, the semibold file Hangul, the title face is a serif.
SAMPLE_FONTS = {
    "font/inter-medium.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "font/inter-semibold.ttf": "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf",
    "font/quorvan-title-cinzel.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
}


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


def archive_sources(stage):
    """Folder of each archive's files, made under `stage`."""
    sources = {}
    for name in ARCHIVES:
        folder = os.path.join(stage, name)
        write(os.path.join(folder, "sample", name + ".txt"), "sample archive %s\n" % name)
        sources[name] = folder
    root = sources["root"]
    shutil.copy(os.path.join(HERE, "root", "system.py"), os.path.join(root, "system.py"))
    write(os.path.join(root, "sample", "about.txt"), "Quorvan sample installation, made by tools/sample\n")
    locale = sources["locale"]
    for dirpath, _, files in os.walk(os.path.join(HERE, "locale")):
        for name in files:
            source = os.path.join(dirpath, name)
            target = os.path.join(locale, "locale", os.path.relpath(source, os.path.join(HERE, "locale")).lower())
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(source, target)
    write(os.path.join(sources["ui"], "sample", "backdrop.png"),
          png_bytes(64, 64, lambda x, y: (32 + 3 * x, 48 + 2 * y, 96 + x + y, 255)))
    write_login_pictures(os.path.join(sources["ui"], "sample", "login"))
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
    return sources


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--packwriter", required=True)
    parser.add_argument("--client")
    parser.add_argument("--keys", help="use this key settings file instead of making new keys")
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "configs"), exist_ok=True)
    keys = os.path.join(out, "configs", "keys")
    if args.keys:
        shutil.copy(args.keys, keys)
    else:
        write(keys, keys_text())
    write(os.path.join(out, "locale.cfg"), "10000 65001 drel\n")
    # The player's settings of a sample run: a window of its own on the desktop.
    write(os.path.join(out, "configs", "client"), "WIDTH\t1024\nHEIGHT\t768\nWINDOWED\t1\nFULL_WINDOWED\t0\n")
    write(os.path.join(out, "orlem2client.dat"), "[drel]\nAPP_NAME=Quorvan\n\n[en]\nAPP_NAME=Quorvan\n")
    # The music is read from the installation's folder, not from the packs: a short phrase that loops.
    write_mp3(os.path.join(out, "bgm", "sample_theme.mp3"), 44100,
              tone(44100, 4.0, [(262, 0.0, 1.0), (330, 1.0, 1.0), (392, 2.0, 1.0), (330, 3.0, 1.0)], 2))
    if args.client:
        shutil.copy(args.client, os.path.join(out, "app.bin"))

    os.makedirs(os.path.join(out, "pack"), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qv-sample-") as stage:
        for name, folder in archive_sources(stage).items():
            archive = os.path.join(out, "pack", name + ".qvp")
            result = subprocess.run([args.packwriter, "create", "--keys", keys, archive, folder],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if result.returncode != 0:
                sys.exit("make_sample: %s failed: %s" % (archive, result.stderr.strip()))
    print(out)


if __name__ == "__main__":
    main()
