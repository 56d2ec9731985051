#!/usr/bin/python3
"""Writes applet.qvs and expected.txt of this case. The applet builds vector paths with the vectorgraphics
commands, prints their items, extents and current points, draws them on a display without layers and on one
with layers, and prints pixels read back. The expected values come from the geometry written beside each
step here, not from a run."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from errorhandler import handler_function  # noqa: E402



class Applet:
    def __init__(self):
        self.code, self.expected, self.line = [], [], 0

    def step(self):
        self.line += 1
        self.code.append(".line %d" % self.line)

    def put(self, reg, value):
        """A number, a text or a table {key: value} into register reg."""
        if isinstance(value, dict):
            self.code.append("        NEWTABLE %d 0 %d" % (reg, len(value)))
            for k, v in value.items():
                self.code.append('        SETTABLE %d "%s" #%s' % (reg, k, v))
        elif isinstance(value, str):
            self.code.append('        LOADCONST %d "%s"' % (reg, value))
        else:
            self.code.append("        LOADCONST %d #%s" % (reg, value))

    def do(self, name, *args):
        self.step()
        self.code.append('        GETGLOBAL 0 "%s"' % name.lower())
        for i, a in enumerate(args):
            self.put(i + 1, a)
        self.code.append("        CALL 0 %d 1" % (len(args) + 1))

    def results(self, name, args, count, *values):
        """Prints the count results of name(args), which must be values."""
        self.step()
        self.code.append('        GETGLOBAL 0 "consoleprint"')
        self.code.append('        GETGLOBAL 1 "%s"' % name.lower())
        for i, a in enumerate(args):
            self.put(i + 2, a)
        self.code.append("        CALL 1 %d %d" % (len(args) + 1, count + 1))
        self.code.append("        CALL 0 %d 1" % (count + 1))
        self.expected.append(" ".join(fmt(v) for v in values))

    def pixels(self, points):
        """Prints ReadPixel of each (x, y, value) on one line."""
        self.step()
        self.code.append('        GETGLOBAL 0 "consoleprint"')
        for i, (x, y, _) in enumerate(points):
            r = 3 * i + 1
            self.code.append('        GETGLOBAL %d "readpixel"' % r)
            self.put(r + 1, x)
            self.put(r + 2, y)
            self.code.append("        CALL %d 3 2" % r)
            self.code.append("        MOVE %d %d 0" % (i + 1, r) if r != i + 1 else "")
        self.code.append("        CALL 0 %d 1" % (len(points) + 1))
        self.expected.append(" ".join(str(v) for _, _, v in points))

    def items(self, path, fields_per_item):
        """Calls PathItems(path)'s iterator once per entry and prints the fields named for it."""
        self.step()
        self.code.append('        GETGLOBAL 20 "pathitems"')
        self.put(21, path)
        self.code.append("        CALL 20 2 2")
        for fields, values in fields_per_item:
            self.step()
            self.code.append("        MOVE 21 20 0")
            self.code.append("        CALL 21 1 2")
            # The print goes above the iterator: registers above a call are free for the callee, and the
            # collector clears them.
            self.code.append('        GETGLOBAL 22 "consoleprint"')
            for i, f in enumerate(fields):
                self.code.append('        GETTABLE %d 21 "%s"' % (i + 23, f))
            self.code.append("        CALL 22 %d 1" % (len(fields) + 1))
            self.expected.append(" ".join(fmt(v) for v in values))

    def error(self, code, message, command):
        self.expected.append("%d %s %s -1" % (code, message, command))


def fmt(v):
    return str(int(v)) if isinstance(v, float) and v.is_integer() else str(v)


a = Applet()
a.step()
a.code.append("        CLOSURE 0 handler")
a.code.append('        GETGLOBAL 1 "raiseonerror"')
a.code.append("        MOVE 2 0 0")
a.code.append("        CALL 1 2 1")
R, G = 0xFF0000, 0x00FF00

# Path 1: the closed square (10, 10)-(20, 20), filled.
a.do("SetFillStyle", 1)
a.do("StartPath", 1)
a.do("MoveTo", 1, 10, 10)
a.do("LineTo", 1, 20, 10)
a.do("RelLineTo", 1, 0, 10)
a.do("LineTo", 1, 10, 20)
a.do("ClosePath", 1)
a.items(1, [(["type", "rel", "x", "y"], ["MoveTo", 0, 10, 10]),
            (["type", "rel", "x", "y"], ["LineTo", 0, 20, 10]),
            (["type", "rel", "x", "y"], ["LineTo", 1, 0, 10]),
            (["type", "rel", "x", "y"], ["LineTo", 0, 10, 20]),
            (["type"], ["ClosePath"])])
a.results("GetPathExtents", [1], 4, 10, 10, 20, 20)
# Closing goes back to the subpath's start.
a.results("GetCurrentPoint", [1], 2, 10, 10)
# Drawn at (30, 20) the square's picture starts at its own lower corner: x 40..49, y 30..39.
a.do("DrawPath", 1, 30, 20, R)
a.pixels([(40, 30, R), (49, 39, R), (50, 30, 0), (39, 30, 0), (45, 40, 0)])
# Normalised, it starts at (0, 0) and the same call covers 30..39 by 20..29.
a.do("NormalizePath", 1)
a.results("GetPathExtents", [1], 4, 0, 0, 10, 10)
a.do("Cls")
a.do("DrawPath", 1, 30, 20, R)
a.pixels([(30, 20, R), (39, 29, R), (40, 20, 0), (30, 30, 0)])
# Moved by (5, 5): absolute points move, the relative LineTo stays.
a.do("TranslatePath", 1, 5, 5)
a.results("GetPathExtents", [1], 4, 5, 5, 15, 15)
a.results("GetCurrentPoint", [1], 2, 5, 5)

# Path 2: a box of 12 x 6 with a stroked outline of width 4: the picture reaches 2 pixels beyond the box.
a.do("StartPath", 2)
a.do("AddBoxToPath", 2, 0, 0, 12, 6, {"roundlevel": 0})
a.items(2, [(["type", "x", "y", "width", "height"], ["Box", 0, 0, 12, 6])])
a.do("SetFillStyle", 0)
a.do("SetLineWidth", 4)
a.results("GetPathExtents", [2], 4, -2, -2, 14, 8)
a.do("Cls")
a.do("DrawPath", 2, 60, 40, G)
a.pixels([(58, 38, G), (73, 47, G), (65, 43, 0), (57, 38, 0), (74, 47, 0)])
# An empty path and an unknown one.
a.do("StartPath", 3)
a.results("GetAttribute", [49, 0, 60], 1, 3)  # the count of paths (#VECTORPATH, #ATTRCOUNT)
a.do("GetAttribute", 49, 3, 9)
a.error(1080, "Unknown attribute specified!", "GetAttribute")
a.do("DrawPath", 3, 0, 0)
a.error(1394, "Cannot draw empty path!", "DrawPath")
a.do("DrawPath", 9, 0, 0)
a.error(1393, "Could not find path 9!", "DrawPath")

# Display 2 keeps layers: the path becomes a layer over the background, which ReadPixel reads.
a.do("SetFillStyle", 1)
a.do("CreateDisplay", 2, {"width": 40, "height": 30, "layers": 1})
a.do("OpenDisplay", 2)
a.do("DrawPath", 1, 0, 0, R)
a.do("FreePath", 1)
a.pixels([(10, 10, 0)])
a.do("DrawPath", 1, 0, 0, R)
a.error(1393, "Could not find path 1!", "DrawPath")
a.step()
a.code.append("        RETURN 0 1 0")

head = """; Generated by make-applet.py: vector paths built, listed, measured and drawn.
.source "@paths.qvs"
"""
tail = handler_function(a.line)
with open("applet.qvs", "w") as f:
    f.write(head + "\n".join(c for c in a.code if c) + "\n" + tail)
with open("expected.txt", "w") as f:
    f.write("\n".join(a.expected) + "\n")
