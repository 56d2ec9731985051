#!/usr/bin/python3
"""Writes applet.qvs and expected.txt: a brush selected with SELMODE_COMBO is drawn into through a clip region
shaped by a mask, once a brush with a mask (the drawn brush plain), once a brush with an alpha channel (the
drawn brush with alpha, combination mode 0: copied with its alpha). Inside the region's shape the target takes
the drawing; outside it nothing changes, neither colour nor transparency. Each row of the target is printed
as colour and transparency pairs (ReadBrushPixel)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from appletcode import call, code, newline, write_case  # noqa: E402

W, H = 8, 4
SHAPE = [1, 1, 0, 1, 0, 0, 1, 0,
         0, 1, 1, 1, 1, 0, 0, 1,
         1, 0, 0, 1, 1, 1, 0, 0,
         0, 0, 1, 0, 1, 0, 1, 1]
TARGET = [0x100000 + i for i in range(W * H)]
TARGETVIS = [0, 1, 1, 0, 1, 0, 0, 1] * 4
TARGETALPHA = [0, 90, 255, 30] * 8
SOURCE = [0x00A000 + i for i in range(W * H)]
SOURCEALPHA = [255, 0, 128, 1, 200, 0, 255, 64] * 4
expected = []


def rgbarray(brush, colours, tops, kind):
    call("RGBArrayToBrush", brush, [c | (t << 24) for c, t in zip(colours, tops)], W, H, kind)


def dump(brush):
    for y in range(H):
        newline()
        code.append('        GETGLOBAL 0 "consoleprint"')
        for x in range(W):
            r = 1 + 2 * x
            code.append('        GETGLOBAL %d "readbrushpixel"' % r)
            code.append("        LOADCONST %d #%d" % (r + 1, brush))
            code.append("        LOADCONST %d #%d" % (r + 2, x))
            code.append("        LOADCONST %d #%d" % (r + 3, y))
            code.append("        CALL %d 4 3" % r)
        code.append("        CALL 0 %d 1" % (1 + 2 * W))


def expect(drawn, kept):
    """The rows of the target: the source's colour and the drawn transparency inside the shape, the target's
    colour and its own transparency outside."""
    pairs = [(SOURCE[i], drawn[i]) if SHAPE[i] else (TARGET[i], kept[i]) for i in range(W * H)]
    for y in range(H):
        expected.append(" ".join("%d %d" % p for p in pairs[y * W:(y + 1) * W]))


rgbarray(9, [0] * (W * H), [255 * s for s in SHAPE], 28)  # MASK: the region's shape
call("CreateClipRegion", 1, 28, 9, 0, 0)
# A target with a mask, the plain source: inside the shape its pixels and visible bits, outside the target's.
rgbarray(1, TARGET, [255 * v for v in TARGETVIS], 28)
rgbarray(2, SOURCE, [0] * (W * H), -1)
call("SelectBrush", 1, 1, 0)  # SELMODE_COMBO
call("SetClipRegion", 1)
call("DisplayBrush", 2, 0, 0)
call("SetClipRegion", -1)
call("EndSelect")
dump(1)
expect([1] * (W * H), TARGETVIS)
# A target with alpha, the source with alpha copied as it is: inside the shape its pixels and alpha.
rgbarray(3, TARGET, TARGETALPHA, 30)
rgbarray(4, SOURCE, SOURCEALPHA, 30)
call("SelectBrush", 3, 1, 0)
call("SetClipRegion", 1)
call("DisplayBrush", 4, 0, 0)
call("SetClipRegion", -1)
call("EndSelect")
dump(3)
expect(SOURCEALPHA, TARGETALPHA)
code.append("        RETURN 0 1 0")

write_case(__file__, '; Written by make-applet.py.\n.source "@selectclipped.qvs"\n', expected)
