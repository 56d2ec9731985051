#!/usr/bin/python3
"""Writes applet.qvs and expected.txt of this case. The applet draws with every command of the draw library
on a display without layers, into a brush selected as output and on a display with layers, and prints
pixels read back and the style getters' results. The expected values come from the geometry of each shape
as written beside it here, not from a run."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from appletcode import call, code, lines, load, newline  # noqa: E402
from errorhandler import handler_function  # noqa: E402


expected = []
R = 0xFF0000


def show(name, args, results, *values):
    """Prints the results of name(args); values are what they must be."""
    newline()
    code.append('        GETGLOBAL 0 "consoleprint"')
    code.append('        GETGLOBAL 1 "%s"' % name.lower())
    for i, a in enumerate(args):
        load(i + 2, a)
    code.append("        CALL 1 %d %d" % (len(args) + 1, results + 1))
    code.append("        CALL 0 %d 1" % (results + 1))
    expected.append(" ".join(str(v) for v in values))


def pixels(points):
    """Prints ReadPixel of each (x, y, value) on one line."""
    newline()
    code.append('        GETGLOBAL 0 "consoleprint"')
    for i, (x, y, _) in enumerate(points):
        r = i + 1
        code.append('        GETGLOBAL %d "readpixel"' % r)
        load(r + 1, x)
        load(r + 2, y)
        code.append("        CALL %d 3 2" % r)
    code.append("        CALL 0 %d 1" % (len(points) + 1))
    expected.append(" ".join(str(v) for _, _, v in points))


def show_table(name, keys, *values):
    """Prints the first result of name() and the keys of its table result."""
    newline()
    code.append('        GETGLOBAL 10 "%s"' % name.lower())
    code.append("        CALL 10 1 3")
    code.append('        GETGLOBAL 0 "consoleprint"')
    code.append("        MOVE 1 10 0")
    for i, k in enumerate(keys):
        code.append('        GETTABLE %d 11 "%s"' % (i + 2, k))
    code.append("        CALL 0 %d 1" % (len(keys) + 2))
    expected.append(" ".join(str(v) for v in values))


def error(code_, message, command):
    expected.append("%d %s %s -1" % (code_, message, command))


def blend(below, colour, t):
    """A colour with transparency t over a pixel: each channel b + floor((255 - t) (c - b) / 256)."""
    out = 0
    for s in (0, 8, 16):
        b, c = (below >> s) & 255, (colour >> s) & 255
        out |= (b + (((255 - t) * (c - b)) >> 8)) << s
    return out


newline()
code.append("        CLOSURE 0 handler")
code.append('        GETGLOBAL 1 "raiseonerror"')
code.append("        MOVE 2 0 0")
code.append("        CALL 1 2 1")

# Display 1 is 80 x 60 and black. A filled box covers x 10..29, y 10..19.
call("SetFillStyle", 1)
call("Box", 10, 10, 20, 10, R)
pixels([(10, 10, R), (29, 19, R), (30, 10, 0), (9, 10, 0), (20, 20, 0)])
# An outlined circle of radius 10 at (40, 5) has its centre at (50, 15) and touches 40..60 and 5..25.
call("SetFillStyle", 0)
call("Circle", 40, 5, 10, 0x00FF00)
pixels([(50, 5, 0x00FF00), (40, 15, 0x00FF00), (60, 15, 0x00FF00), (50, 25, 0x00FF00), (50, 15, 0),
        (61, 15, 0)])
# A thin line covers its end points; one of thickness 5 along y = 40 covers y 38..42.
call("Line", 0, 50, 79, 50, 0x0000FF)
call("Line", 0, 40, 30, 40, 0xFFFFFF, 5)
pixels([(0, 50, 0x0000FF), (79, 50, 0x0000FF), (40, 49, 0), (15, 38, 0xFFFFFF), (15, 42, 0xFFFFFF),
        (15, 44, 0)])
# Plot writes one pixel, and blends one with a transparency byte over what is there.
call("Plot", 70, 30, 0xABCDEF)
call("Plot", 71, 30, 0x80FFFFFF)
pixels([(70, 30, 0xABCDEF), (71, 30, blend(0, 0xFFFFFF, 0x80)), (72, 30, 0)])
# Filled: a square polygon from (62, 35) to (72, 45) covers its corners; an ellipse of radii 3 and 2 at
# (2, 2) has its centre at (5, 4); a quarter arc from 0 to 90 degrees runs clockwise on the screen from 3
# o'clock to 6 o'clock, so its slice about (48, 38) covers the lower right and not the upper left.
call("SetFillStyle", 1)
call("Polygon", 62, 35, [0, 0, 10, 0, 10, 10, 0, 10], 4, 0xFFFF00)
call("Ellipse", 2, 2, 3, 2, 0x00FFFF)
call("Arc", 40, 30, 8, 8, 0, 90, 0xFF00FF)
pixels([(62, 35, 0xFFFF00), (72, 45, 0xFFFF00), (67, 40, 0xFFFF00), (5, 4, 0x00FFFF), (51, 41, 0xFF00FF),
        (45, 35, 0)])
# Out of range: Plot does nothing, ReadPixel fails.
call("Plot", 80, 0, 0xFFFFFF)
call("ReadPixel", 80, 0)
error(1168, "Specified pixel is out of range!", "ReadPixel")
call("Circle", 0, 0, 0)
error(1055, "Wrong usage/parameters for this command!\nRead the documentation!", "Circle")
call("Polygon", 0, 0, [0, 0, 5], 2)
error(1189, 'Number expected in table argument "polygon"!', "Polygon")

# The style getters.
call("SetLineWidth", 4)
show("GetLineWidth", [], 1, 4)
call("SetFillStyle", 0)
show("GetLineWidth", [], 1, 1)
call("SetFillStyle", 0, 3)
show_table("GetFillStyle", ["thickness"], 0, 3)
call("SetFillStyle", 3, 7, 5, 6)
show_table("GetFillStyle", ["brush", "x", "y"], 3, 7, 5, 6)
call("SetFillStyle", 1)
show("GetFillStyle", [], 1, 1)
# SHADOW keeps the NORMAL bit (1 + 32); the size is clamped to 64 and an unknown direction becomes 3.
call("SetFormStyle", 32, 0xFF, 100, 9)
show_table("GetFormStyle", ["shadowcolor", "shadowsize", "shadowdir"], 33, 0xFF, 64, 3)
call("SetFormStyle", 16, 1)
error(1193, "Too many arguments for this function!", "SetFormStyle")
call("SetFormStyle", 17)
show("GetFormStyle", [], 1, 1)

# Brush 1, 20 x 10, selected as output: Cls fills it, a filled box covers 2..6, a line its bottom row.
call("CreateBrush", 1, 20, 10, 0x000080)
call("SelectBrush", 1)
call("Cls", 0x102030)
call("Box", 2, 2, 5, 5, R)
call("Line", 0, 9, 19, 9, 0x00FF00)
call("Plot", 19, 0, 0xFFFFFF)
call("Line", 0, 0, 19, 0, 0x80FF0000)
pixels([(2, 2, R), (6, 6, R), (7, 7, 0x102030), (10, 9, 0x00FF00), (19, 0, blend(0xFFFFFF, R, 0x80)),
        (0, 0, blend(0x102030, R, 0x80)), (10, 0, blend(0x102030, R, 0x80))])
call("ReadPixel", 20, 0)
error(1168, "Specified pixel is out of range!", "ReadPixel")
call("EndSelect")

# Display 2 keeps layers: the shapes become layers over the background, which ReadPixel reads; Plot is
# refused, and Cls removes the layers.
call("CreateDisplay", 2, {"width": 40, "height": 30, "layers": 1})
call("OpenDisplay", 2)
call("Box", 0, 0, 10, 10, R)
call("Circle", 10, 10, 5, 0x00FF00)
call("Line", 0, 29, 39, 0, 0x0000FF, 3)
call("Ellipse", 20, 0, 5, 3, 0xFFFFFF)
call("Arc", 20, 10, 6, 6, 0, 180, 0xFFFF00)
call("Polygon", 30, 20, [0, 0, 8, 0, 4, 6], 3, 0x00FFFF)
pixels([(5, 5, 0), (0, 29, 0)])
call("Plot", 1, 1, 0xFFFFFF)
error(1271, "This function cannot be used with layers enabled!", "Plot")
call("Cls")
pixels([(5, 5, 0)])
newline()
code.append("        RETURN 0 1 0")

head = """; Generated by make-applet.py: every draw command on a display, in a selected brush and with layers.
.source "@draw.qvs"
"""
tail = handler_function(lines[0])
with open("applet.qvs", "w") as f:
    f.write(head + "\n".join(code) + "\n" + tail)
with open("expected.txt", "w") as f:
    f.write("\n".join(expected) + "\n")
