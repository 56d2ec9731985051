#!/usr/bin/python3
"""Writes applet.qvs and cells.txt of this case. The applet draws every shape kind of the draw library in a
green fill with an edge (red, size 3), a shadow (blue, size 4, the direction changing from shape to
shape) and both, and unfilled with an edge, without and with anti-aliasing, once on a display without
layers and once with layers on, each into its own 64 x 64 cell, and saves the display after each pass.

cells.txt holds, for every cell, where each colour must lie, worked out here from the shapes' geometry:
the shape's box, the edge's box (the shape's grown by the edge size on every side; for polygons the
outline whose sides lie 3 pixels out, found by intersecting the moved sides; for a pie the pie of the
grown circle around the same centre; for the turned ellipse the turned ellipse of grown radii), the box
of everything drawn (the edge's or the shape's box together with the same box moved 4 pixels towards the
shadow's direction), and a few points whose colour tells where an edge must and must not be (the notch of
the L past its inner corner, the quarter a pie leaves out). Unfilled shapes keep only their outline
without layers; with layers their edge becomes the layer's border, the outline drawn twice the edge size
wide, so it reaches the edge size out. measure.py reads the pictures against it."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from appletcode import call, code  # noqa: E402

GREEN, RED, BLUE = 0x00FF00, 0xFF0000, 0x0000FF
EDGE, SHADOW, ANTIALIAS, NORMAL = 64, 32, 16, 1
B, S = 3, 4
CELL = 64
# Shadow directions 0..7 clockwise from north; north has y going up.
DIRS = [(0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1)]


def grown(box, by):
    x0, y0, x1, y1 = box
    return (x0 - by, y0 - by, x1 + by, y1 + by)


def moved(box, dx, dy):
    x0, y0, x1, y1 = box
    return (x0 + dx, y0 + dy, x1 + dx, y1 + dy)


def union(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def miter_edge(points, by):
    """The outline whose sides lie by pixels outside the sides of the convex polygon (x, y pairs), as the
    intersections of neighbouring moved sides."""
    n = len(points)
    lines = []
    for i in range(n):
        (ax, ay), (bx, by_) = points[i], points[(i + 1) % n]
        dx, dy = bx - ax, by_ - ay
        length = (dx * dx + dy * dy) ** 0.5
        # With y going down, the outward normal of a side of a polygon whose signed area is positive is
        # (dy, -dx).
        nx, ny = dy / length, -dx / length
        if area(points) < 0:
            nx, ny = -nx, -ny
        lines.append((nx, ny, nx * ax + ny * ay + by))
    out = []
    for i in range(n):
        (a1, b1, c1), (a2, b2, c2) = lines[i - 1], lines[i]
        det = a1 * b2 - a2 * b1
        out.append(((c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det))
    return out


def area(points):
    return sum(points[i][0] * points[(i + 1) % len(points)][1] - points[(i + 1) % len(points)][0] *
               points[i][1] for i in range(len(points))) / 2


def bounds(points):
    xs, ys = [round(p[0]) for p in points], [round(p[1]) for p in points]
    return (min(xs), min(ys), max(xs), max(ys))


SQUARE = [0, 0, 20, 0, 20, 20, 0, 20]
# Three points on one slanted line: the edge is the bounding box grown by the edge size.
COLLINEAR = [0, 0, 10, 5, 20, 10, 20, 20, 0, 20]
TRIANGLE = [0, 0, 24, 0, 0, 18]
# An L: its inner corner is reflex, and its edge fills the notch up to 3 pixels past that corner.
ELL = [0, 0, 20, 0, 20, 8, 8, 8, 8, 20, 0, 20]
TURN = {"rotate": 0.001}
# 30 degrees anticlockwise on the screen about the box's top-left corner: x' = a x + c y, y' = b x + d y.
TURN30 = {"rotate": 30}
A30 = math.cos(math.radians(30))
M30 = (A30, -0.5, 0.5, A30)


def turned_ellipse(x, y, rx, ry, matrix, grow=0):
    """The box of the ellipse of radii rx, ry whose box starts at (x, y), turned about (x, y) as a picture
    is, by the pixels' edges (the centre pixel's middle lies rx + 0.5, ry + 0.5 from that corner; its place
    rounded), with its radii then grown by grow about its centre."""
    a, b, c, d = matrix
    mx, my = rx + 0.5, ry + 0.5
    cx, cy = x + round(a * mx + c * my - 0.5), y + round(b * mx + d * my - 0.5)
    rx, ry = rx + grow, ry + grow
    hw = math.hypot(a * rx, c * ry)
    hh = math.hypot(b * rx, d * ry)
    return (round(cx - hw), round(cy - hh), round(cx + hw), round(cy + hh))


def shapes(x, y):
    """(name, command, arguments, shape box, edge box, tolerance, probes) of each shape kind drawn at
    (x, y); probes are (x, y, colour) that the edge alone must give, "." for nothing drawn."""
    square = (x, y, x + 20, y + 20)
    tri = [(TRIANGLE[i], TRIANGLE[i + 1]) for i in range(0, len(TRIANGLE), 2)]
    tri_edge = moved(bounds(miter_edge(tri, B)), x, y)
    ell = [(ELL[i], ELL[i + 1]) for i in range(0, len(ELL), 2)]
    ell_edge = moved(bounds(miter_edge(ell, B)), x, y)
    return [
        ("box", "Box", [x, y, 21, 21, GREEN], square, grown(square, B), 0, []),
        ("roundbox", "Box", [x, y, 24, 18, GREEN, 30], (x, y, x + 23, y + 17),
         grown((x, y, x + 23, y + 17), B), 0, []),
        ("circle", "Circle", [x, y, 10, GREEN], square, grown(square, B), 0, [(x + 10, y + 10, "G")]),
        ("ellipse", "Ellipse", [x, y, 12, 8, GREEN], (x, y, x + 24, y + 16), grown((x, y, x + 24, y + 16), B),
         0, []),
        # Three quarters from 3 o'clock clockwise: every side of the circle's box is reached; the quarter
        # left out stays empty.
        ("pie", "Arc", [x, y, 10, 10, 0, 270, GREEN], square, grown(square, B), 0, [(x + 17, y + 3, ".")]),
        # The lower right quarter: its edge is the quarter of the grown circle, around the same centre.
        ("quarter", "Arc", [x, y, 10, 10, 0, 90, GREEN], (x + 10, y + 10, x + 20, y + 20),
         (x + 10, y + 10, x + 23, y + 23), 0, [(x + 9, y + 15, "."), (x + 22, y + 12, "R")]),
        ("square", "Polygon", [x, y, SQUARE, 4, GREEN], square, grown(square, B), 0,
         [(x - 3, y - 3, "R"), (x, y, "G")]),
        ("collinear", "Polygon", [x, y, COLLINEAR, 5, GREEN], square, grown(square, B), 0,
         [(x + 20, y, "R")]),
        ("triangle", "Polygon", [x, y, TRIANGLE, 3, GREEN], (x, y, x + 24, y + 18), tri_edge, 0,
         [(x + 31, y - 2, "R"), (x + 12, y + 12, "R")]),
        ("ell", "Polygon", [x, y, ELL, 6, GREEN], square, ell_edge, 0,
         [(x + 4, y + 4, "G"), (x + 11, y + 11, "R"), (x + 13, y + 13, ".")]),
        # A turn this small moves nothing by more than the truncation of the turned coordinates.
        ("turnedsquare", "Polygon", [x, y, SQUARE, 4, GREEN, TURN], square, grown(square, B), 1, []),
        ("turnedbox", "Box", [x, y, 21, 21, GREEN, TURN], square, grown(square, B), 1, []),
        # The edge grows the radii and turns about the shape's corner.
        ("turnedellipse", "Ellipse", [x, y + 8, 12, 8, GREEN, TURN30], turned_ellipse(x, y + 8, 12, 8, M30),
         turned_ellipse(x, y + 8, 12, 8, M30, B), 1, []),
        # Lines have no edge and no shadow.
        ("line", "Line", [x, y, x + 20, y + 10, GREEN], (x, y, x + 20, y + 10), None, 0, []),
    ]


# (name, form style, fill style): unfilled shapes keep only their outline without layers; with layers
# the edge becomes the layer's border, the outline drawn twice the edge size wide.
FILLNONE, FILLCOLOR = 0, 1
FORMS = [("edge", EDGE, FILLCOLOR), ("shadow", SHADOW, FILLCOLOR),
         ("edge+shadow", EDGE | SHADOW, FILLCOLOR), ("outline+edge", EDGE, FILLNONE)]

cells = []
code.append("; Generated by make-applet.py: every shape kind with edge, shadow and both, and unfilled")
code.append("; with an edge, on a display without and with layers, anti-aliased and not.")
code.append('.source "@forms.qvs"')
for layers in (0, 1):
    if layers:
        call("Cls")
        call("EnableLayers")
    row = 0
    for aa in (0, 1):
        for formname, form, fill in FORMS:
            call("SetFillStyle", fill)
            for column, _ in enumerate(shapes(0, 0)):
                x, y = column * CELL + 20, row * CELL + 20
                name, command, args, shape, edge, tolerance, probes = shapes(x, y)[column]
                direction = (column + 3 * row) % 8
                call("SetFormStyle", NORMAL)
                if aa:
                    call("SetFormStyle", ANTIALIAS)
                if form & EDGE:
                    call("SetFormStyle", EDGE, RED, B)
                if form & SHADOW:
                    call("SetFormStyle", SHADOW, BLUE, S, direction)
                call(command, *args)
                aa_tolerance = 1 if aa else 0
                if edge is None or (fill == FILLNONE and not layers):
                    red, drawn = None, shape
                elif fill == FILLNONE:
                    red, drawn = grown(shape, B), None
                else:
                    red = edge if form & EDGE else None
                    caster = edge if form & EDGE else shape
                    drawn = caster
                    if form & SHADOW:
                        # Without layers the shadow grows and shrinks with the matrix's first element;
                        # a layer's shadow keeps its size.
                        size = S if layers or name != "turnedellipse" else round(S * A30)
                        dx, dy = DIRS[direction]
                        drawn = union(caster, moved(caster, dx * size, dy * size))
                cell = (column * CELL, row * CELL)
                cells.append((layers, "%s/%s/%s" % (name, formname, "aa" if aa else "plain"), cell,
                              shape, red, drawn if (form & SHADOW) and edge is not None else None,
                              max(tolerance, aa_tolerance), probes if form == EDGE and fill else []))
            row += 1
    call("SaveSnapshot", "layers%d.png" % layers, 1, 1)
code.append("        RETURN 0 1 0")

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "applet.qvs"), "w") as f:
    f.write("\n".join(code) + "\n")


def text(box):
    return "-" if box is None else "%d,%d,%d,%d" % box


with open(os.path.join(here, "cells.txt"), "w") as f:
    f.write("# layers name cell-x,cell-y green-box red-box drawn-box tolerance probes (boxes inclusive, - "
            "none; probes x:y:colour)\n")
    for layers, name, cell, green, red, drawn, tolerance, probes in cells:
        f.write("%d %s %d,%d %s %s %s %d %s\n" % (layers, name, cell[0], cell[1], text(green), text(red),
                                                 text(drawn), tolerance,
                                                 ",".join("%d:%d:%s" % p for p in probes) or "-"))
