#!/usr/bin/env python3
"""Reads PNG files with the standard library alone (zlib, struct) and checks
each against its expected pixels: NAME.png beside NAME.rgba (width and height
as 32-bit little-endian, then RGBA rows). Usage: check_png.py DIR"""
import os
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = ihdr
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("not 8-bit RGBA without interlace: %r" % (ihdr,))
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
            elif kind != 0:
                raise ValueError("unknown filter %d" % kind)
        rows.append(bytes(line))
        prev = line
    return width, height, b"".join(rows)


def main():
    folder = sys.argv[1]
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".png"))
    if not names:
        print("no PNG files in", folder)
        return 1
    failed = 0
    for name in names:
        with open(os.path.join(folder, name + ".rgba"), "rb") as f:
            expected = f.read()
        w, h = struct.unpack("<II", expected[:8])
        try:
            got = read_png(os.path.join(folder, name + ".png"))
        except ValueError as e:
            print("%s: %s" % (name, e))
            failed += 1
            continue
        if got != (w, h, expected[8:]):
            print("%s: pixels differ (%dx%d expected, %dx%d read)" % (name, w, h, got[0], got[1]))
            failed += 1
        else:
            print("%s: %dx%d matches" % (name, w, h))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
