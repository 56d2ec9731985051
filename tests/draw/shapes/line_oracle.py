#!/usr/bin/python3
"""Oracles of the line tests; each reads its requests from standard input, one a line.

line: "w h x1 y1 x2 y2 thickness linetype" draws python3-opencv's line into a w x h plane and prints it as
hex rows followed by a blank line.
cairo: "w h x1 y1 x2 y2 width" strokes the segment between the pixel centres with cairo's round caps and
prints the summed coverage of the plane (0..255 a pixel) and the coverage-weighted centre x and y of the
pixels (pixel (x, y) counting at x, y).
clip: "x1 y1 x2 y2 low high cx1 cy1 cx2 cy2 kept" checks a segment clipped to [low, high] on x with exact
fractions: kept must say whether any part lies in the range, and a kept segment's ends must lie in the
range, within one unit of the segment, between its ends. Prints one line per failing request."""
import sys
from fractions import Fraction

mode = sys.argv[1]
if mode == "line":
    import cv2
    import numpy as np
if mode == "cairo":
    import cairo
    import numpy as np


def line(values):
    w, h, x1, y1, x2, y2, thickness, linetype = values
    img = np.zeros((h, w), dtype=np.uint8)
    cv2.line(img, (x1, y1), (x2, y2), 255, thickness, lineType=linetype)
    for row in img:
        print(row.tobytes().hex())
    print()


def stroke(values):
    w, h, x1, y1, x2, y2, width = values
    surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    cr = cairo.Context(surface)
    cr.set_line_width(width)
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.move_to(x1 + 0.5, y1 + 0.5)
    cr.line_to(x2 + 0.5, y2 + 0.5)
    cr.stroke()
    surface.flush()
    stride = surface.get_stride()
    plane = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, stride)[:, :w].astype(np.int64)
    total = int(plane.sum())
    ys, xs = np.indices(plane.shape)
    print(total, (plane * xs).sum() / total, (plane * ys).sum() / total)


def clip(values):
    x1, y1, x2, y2, low, high, cx1, cy1, cx2, cy2, kept = values
    inside = not ((x1 < low and x2 < low) or (x1 > high and x2 > high))
    if bool(kept) != inside:
        return "kept %d but the segment %s the range" % (kept, "meets" if inside else "misses")
    if not kept:
        return None
    for cx, cy in ((cx1, cy1), (cx2, cy2)):
        if not low <= cx <= high:
            return "end %d off the range" % cx
        if not min(x1, x2) <= cx <= max(x1, x2) or not min(y1, y2) <= cy <= max(y1, y2):
            return "end (%d, %d) outside the segment's box" % (cx, cy)
        exact = Fraction(y1) + Fraction(y2 - y1) * Fraction(cx - x1, x2 - x1) if x1 != x2 else Fraction(cy)
        if abs(exact - cy) >= 1:
            return "end (%d, %d) off the segment (y %s)" % (cx, cy, float(exact))
    return None


for text in sys.stdin:
    values = [int(v) for v in text.split()]
    if not values:
        continue
    if mode == "line":
        line(values)
    elif mode == "cairo":
        stroke(values)
    else:
        error = clip(values)
        if error:
            print(" ".join(map(str, values)), "->", error)
