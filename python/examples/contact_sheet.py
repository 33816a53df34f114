#!/usr/bin/env python3
"""Renders 300 frames of a turning, drifting cube into numpy arrays on a
headless engine and writes every 30th, ten in all, as one contact sheet PNG.
Needs numpy (Debian's python3-numpy). Start an engine first, e.g.

    ./build/bin/quorval --headless --empty --size 320x200 --ring sheet &
    python3 python/examples/contact_sheet.py sheet contact_sheet.png
"""
import struct
import sys
import zlib

try:
    import numpy as np
except ImportError:
    sys.exit("contact_sheet.py needs numpy (Debian: apt-get install python3-numpy)")

import quorval


def write_png(path, rgb):
    """A (height, width, 3) uint8 array as an 8-bit RGB PNG: zlib from the standard library."""
    h, w, _ = rgb.shape
    rows = np.concatenate([np.zeros((h, 1), np.uint8), rgb.reshape(h, w * 3)], axis=1)  # filter 0 per row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows.tobytes(), 9)))
        f.write(chunk(b"IEND", b""))


ring = sys.argv[1] if len(sys.argv) > 1 else None
out = sys.argv[2] if len(sys.argv) > 2 else "contact_sheet.png"
with quorval.connect(ring) as q:
    q.scene("position", 0, 0, 0)
    q.scene("rotation", 0, 0, 0)
    q.scene("color", 0.05, 0.05, 0.2)
    cube = q.load("cube")
    q.object("diffuse", cube, 0.9, 0.4, 0.1)
    q.object("lighted", cube, 1)
    q.object("active", cube, 1)
    light = q.new("cLight", -1)
    q.light("position", light, 150, 150, 100)
    q.light("active", light, 1)

    picks = []
    for i in range(300):
        # One step of the motion per frame: a turn and a drift from left to right.
        q.object("position", cube, -60 + 120 * i / 299, 0, 300)
        q.object("rotation", cube, 25 + i * 1.2, i * 2.4, 0)
        rgb = q.frame()
        if i % 30 == 0:
            picks.append(rgb.copy())

h, w, _ = picks[0].shape
sheet = np.full((2 * h + 12, 5 * w + 24, 3), 255, np.uint8)
for k, rgb in enumerate(picks):
    r, c = divmod(k, 5)
    y, x = 4 + r * (h + 4), 4 + c * (w + 4)
    sheet[y:y + h, x:x + w] = rgb
write_png(out, sheet)
print("%d frames of %dx%d; contact sheet of %d written to %s" % (300, w, h, len(picks), out))
