#!/usr/bin/env python3
"""Draws the shipped pictures: the label background, the logo and the
window icon. Deterministic; run it again to recreate resources/.

Usage: scripts/make_pictures.py OUT_DIR [background_w background_h]
"""
import math
import struct
import sys
import zlib


def png(width, height, rows, colour_type):
    """PNG bytes from rows of raw pixel bytes (colour_type 2 RGB, 6 RGBA)."""
    raw = b"".join(b"\x00" + r for r in rows)
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def background(w, h):
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            t = (x / max(w - 1, 1)) * 0.6 + (y / max(h - 1, 1)) * 0.4
            border = x < 12 or y < 12 or x >= w - 12 or y >= h - 12
            if border:
                row += bytes((40, 90, 140))
            else:
                row += bytes((int(250 - 18 * t), int(248 - 10 * t), int(240 + 10 * t)))
        rows.append(bytes(row))
    return png(w, h, rows, 2)


def logo(w, h):
    """A blue rounded badge with a white wave, transparent around it."""
    rows = []
    r = h * 0.25
    for y in range(h):
        row = bytearray()
        for x in range(w):
            # distance outside a rounded rectangle
            dx = max(r - x, 0, x - (w - 1 - r))
            dy = max(r - y, 0, y - (h - 1 - r))
            d = math.hypot(dx, dy) - r
            alpha = max(0.0, min(1.0, 0.5 - d))
            wave = h * 0.5 + math.sin(x / w * math.tau * 1.5) * h * 0.18
            white = abs(y - wave) < h * 0.07
            c = (255, 255, 255) if white else (30, 80, 160)
            row += bytes(c) + bytes((int(alpha * 255),))
        rows.append(bytes(row))
    return png(w, h, rows, 6)


def icon(sizes):
    """An .ico holding one PNG image per size."""
    images = []
    for s in sizes:
        images.append(logo_square(s))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for s, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(images)


def logo_square(s):
    rows = []
    for y in range(s):
        row = bytearray()
        for x in range(s):
            cx = cy = (s - 1) / 2
            d = math.hypot(x - cx, y - cy) - s * 0.47
            alpha = max(0.0, min(1.0, 0.5 - d))
            wave = s * 0.5 + math.sin(x / s * math.tau) * s * 0.15
            white = abs(y - wave) < max(s * 0.08, 1)
            c = (255, 255, 255) if white else (30, 80, 160)
            row += bytes(c) + bytes((int(alpha * 255),))
        rows.append(bytes(row))
    return png(s, s, rows, 6)


def main():
    out = sys.argv[1]
    bw = int(sys.argv[2]) if len(sys.argv) > 2 else 1181
    bh = int(sys.argv[3]) if len(sys.argv) > 3 else 709
    with open(f"{out}/background.png", "wb") as f:
        f.write(background(bw, bh))
    with open(f"{out}/logo.png", "wb") as f:
        f.write(logo(400, 200))
    with open(f"{out}/varnellequillan.ico", "wb") as f:
        f.write(icon([16, 24, 32, 48, 64, 256]))


main()
