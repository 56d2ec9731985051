#!/usr/bin/python3
"""Fills ellipses with cairo into a width x height A8 plane and prints each plane as hex rows followed by a
blank line. Arguments: width height, then cx cy rx ry per ellipse."""
import sys

import cairo

w, h = int(sys.argv[1]), int(sys.argv[2])
values = [float(v) for v in sys.argv[3:]]
for i in range(0, len(values), 4):
    cx, cy, rx, ry = values[i:i + 4]
    surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    cr = cairo.Context(surface)
    cr.set_antialias(cairo.ANTIALIAS_GRAY)
    cr.translate(cx, cy)
    cr.scale(rx, ry)
    cr.arc(0, 0, 1, 0, 6.283185307179586)
    cr.fill()
    surface.flush()
    data, stride = surface.get_data(), surface.get_stride()
    for y in range(h):
        print(bytes(data[y * stride:y * stride + w]).hex())
    print()
