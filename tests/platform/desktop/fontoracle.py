#!/usr/bin/python3
"""Oracles of the font engine's tests, independent of FreeType's size metrics.

Usage:
  fontoracle.py fit FILE SIZE     the largest whole or half size whose rounded ascent plus rounded descent
                                  and line gap (from the file's hhea and head tables) is at most SIZE:
                                  "size height ascent"; with SIZE prefixed by '=' that size itself
  fontoracle.py length FILE SIZE TEXT   Pillow's advance of TEXT at SIZE pixels (its text shaping
                                        layout: unhinted advances with kerning)
"""
import math
import struct
import sys


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    found = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        found[tag.decode("latin-1")] = data[offset:offset + length]
    return found


def half_up(x):
    return math.floor(x + 0.5)


def fit(path, size):
    t = tables(open(path, "rb").read())
    upem = struct.unpack(">H", t["head"][18:20])[0]
    ascender, descender, gap = struct.unpack(">hhh", t["hhea"][4:10])
    exact = size.startswith("=")
    want = float(size.lstrip("="))
    s = want
    while s > 0:
        a = half_up(ascender * s / upem)
        h = half_up((-descender + max(gap, 0)) * s / upem) + a
        if exact or h <= want:
            print("%g %d %d" % (s, h, a))
            return
        s -= 0.5
    print("none")


def length(path, size, text):
    from PIL import ImageFont
    font = ImageFont.truetype(path, int(size), layout_engine=ImageFont.Layout.RAQM)
    print("%.3f" % font.getlength(text))


if __name__ == "__main__":
    if sys.argv[1] == "fit":
        fit(sys.argv[2], sys.argv[3])
    else:
        length(sys.argv[2], sys.argv[3], sys.argv[4])
