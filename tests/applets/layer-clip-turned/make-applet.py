#!/usr/bin/python3
"""Writes applet.qvs: three brush layers, each clipped by a region that covers the layer exactly, then turned
half, mirrored or turned a quarter about their top-left corners. A region that turns with its layer still
covers all of it, so the window shows each picture whole (make-expected.py)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from appletcode import call, code, load, newline, write_case  # noqa: E402

call("EnableLayers")
# (brush, colour, width, height, x, y, the layer's style; None: mirrored by transform {-1, 0, 0, 1})
LAYERS = [
    (1, 0xFF0000, 12, 8, 20, 12, {"rotate": 180}),
    (2, 0x00FF00, 10, 6, 40, 30, None),
    (3, 0x0000FF, 8, 4, 44, 8, {"rotate": 90}),
]
for n, (brush, colour, w, h, x, y, style) in enumerate(LAYERS, 1):
    call("CreateBrush", brush, w, h, colour)
    call("CreateClipRegion", brush, 14, x, y, w, h)  # BOX
    call("SetClipRegion", brush)
    call("DisplayBrush", brush, x, y)
    call("SetClipRegion", -1)
    newline()
    code.append('        GETGLOBAL 0 "setlayerstyle"')
    load(1, n)
    if style:
        load(2, style)
    else:
        code.append("        NEWTABLE 2 0 1")
        load(3, [-1, 0, 0, 1])
        code.append('        SETTABLE 2 "transform" 3')
    code.append("        CALL 0 3 1")
code.append("        RETURN 0 1 0")

write_case(__file__, '; Written by make-applet.py.\n.source "@clipturned.qvs"\n')
