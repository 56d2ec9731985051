#!/usr/bin/python3
"""Reads the pictures the applet saved (layers0.png, layers1.png) with Pillow and numpy against cells.txt:
in each 64 x 64 cell, the box of the green pixels (the shape), of the red ones (the edge) and of everything
drawn (shape, edge and shadow), where a pixel counts as the colour of a channel at 128 or more that is its
largest, and the colour at the probed points. The layer stack blurs the shadows of layers, which moves the
sides of what is drawn by up to two pixels there. Prints "ok" for a cell whose boxes lie within its
tolerance of the expected ones and whose probes hold, else what it found. measure.py CASE_DIR"""
import sys

import numpy as np
from PIL import Image

CELL = 64
cases = sys.argv[1]
pictures = {}


def box(hit):
    ys, xs = np.nonzero(hit)
    if len(xs) == 0:
        return None
    return (int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max()))


def colour_at(pixel):
    """R, G or B for a pixel whose largest channel is at 128 or more, else "."."""
    r, g, b = (int(v) for v in pixel)
    top = max(r, g, b)
    if top < 128:
        return "."
    return "R" if r == top else "G" if g == top else "B"


def parse(text):
    return None if text == "-" else tuple(int(v) for v in text.split(","))


def text(b):
    return "-" if b is None else "%d,%d,%d,%d" % b


def near(found, wanted, tolerance):
    if found is None or wanted is None:
        return found is None and wanted is None
    return all(abs(a - b) <= tolerance for a, b in zip(found, wanted))


with open(cases + "/cells.txt") as f:
    for entry in f:
        if entry.startswith("#"):
            continue
        layers, name, cell, green, red, drawn, tolerance, probes = entry.split()
        if layers not in pictures:
            pictures[layers] = np.asarray(Image.open("layers%s.png" % layers).convert("RGB")).astype(int)
        cx, cy = parse(cell)
        p = pictures[layers][cy:cy + CELL, cx:cx + CELL]
        r, g, b = p[..., 0], p[..., 1], p[..., 2]
        tolerance = int(tolerance)
        found = [box((g >= 128) & (g >= r) & (g >= b)), box((r >= 128) & (r > g) & (r >= b))]
        wanted = [parse(green), parse(red)]
        if drawn != "-":
            found.append(box((r >= 128) | (g >= 128) | (b >= 128)))
            wanted.append(parse(drawn))
            blue = box((b >= 128) & (b > r) & (b > g))
            found.append("blue" if blue else None)
            wanted.append("blue")
        # The cell's own coordinates.
        found = [f if f is None or isinstance(f, str) else (f[0] + cx, f[1] + cy, f[2] + cx, f[3] + cy)
                 for f in found]
        allowed = [tolerance, tolerance, tolerance + (2 if layers == "1" else 0), 0]
        good = all(near(f, w, t) if not isinstance(w, str) else f == w
                   for f, w, t in zip(found, wanted, allowed))
        missed = []
        for probe in probes.split(",") if probes != "-" else []:
            x, y, colour = probe.split(":")
            got = colour_at(pictures[layers][int(y), int(x)])
            if got != colour:
                missed.append("%s,%s is %s" % (x, y, got))
        if good and not missed:
            print("layers%s %s ok" % (layers, name))
        else:
            shadow = " drawn %s %s" % (text(found[2]), found[3] or "no blue") if drawn != "-" else ""
            print("layers%s %s: green %s red %s%s%s" % (layers, name, text(found[0]), text(found[1]), shadow,
                                                       "".join("; " + m for m in missed)))
