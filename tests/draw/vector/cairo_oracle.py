#!/usr/bin/python3
"""Renders one geometry of the vector engine test with cairo into a 128 x 128 A8 plane (or the size given
fourth), moved by (-dx, -dy), and prints the plane as hex. The shapes here and in vectorengine_test.cpp are
the same numbers."""
import math
import sys

import cairo

case, dx, dy = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
size = int(sys.argv[4]) if len(sys.argv) > 4 else 128
surface = cairo.ImageSurface(cairo.FORMAT_A8, size, size)
cr = cairo.Context(surface)
cr.set_antialias(cairo.ANTIALIAS_GRAY)
cr.translate(-dx, -dy)


def star(cx, cy, r):
    for k in range(5):
        a = -math.pi / 2 + k * 4 * math.pi / 5
        (cr.line_to if k else cr.move_to)(cx + r * math.cos(a), cy + r * math.sin(a))
    cr.close_path()


def roundbox(x1, y1, x2, y2, r):
    cr.arc(x1 + r, y1 + r, r, math.pi, 1.5 * math.pi)
    cr.arc(x2 - r, y1 + r, r, 1.5 * math.pi, 2 * math.pi)
    cr.arc(x2 - r, y2 - r, r, 0, 0.5 * math.pi)
    cr.arc(x1 + r, y2 - r, r, 0.5 * math.pi, math.pi)
    cr.close_path()


def polygon():
    for k, (x, y) in enumerate([(10, 10), (100, 20), (60, 50), (90, 100), (20, 80)]):
        (cr.line_to if k else cr.move_to)(x, y)
    cr.close_path()


def stroke_round_or_fill(width):
    if width:
        cr.set_line_width(width)
        cr.set_line_join(cairo.LINE_JOIN_ROUND)
        cr.stroke()
    else:
        cr.fill()


def large():
    # a 1,000-point star and 200 circles in one path
    for i in range(1000):
        a, r = 2 * math.pi * i / 1000, 250 if i % 2 else 500
        (cr.line_to if i else cr.move_to)(512 + r * math.cos(a), 512 + r * math.sin(a))
    cr.close_path()
    for i in range(200):
        cr.new_sub_path()
        cr.arc(60 + (i * 37) % 900, 60 + (i * 91) % 900, 20 + i % 40, 0, 2 * math.pi)
        cr.close_path()


if case == 'circle':
    cr.arc(50, 50, 40, 0, 2 * math.pi)
    cr.fill()
elif case == 'ellipse':
    cr.save()
    cr.translate(60, 40)
    cr.scale(50, 25)
    cr.arc(0, 0, 1, 0, 2 * math.pi)
    cr.restore()
    cr.fill()
elif case == 'square':
    cr.rectangle(10.5, 10.5, 29.75, 20.25)
    cr.fill()
elif case == 'roundbox':
    roundbox(5, 5, 105, 65, 12)  # corners of level 40 on a 100 x 60 box: radius 0.4 x 30
    cr.fill()
elif case.startswith('star'):
    star(60, 60, 50)
    cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if case == 'stareo' else cairo.FILL_RULE_WINDING)
    cr.fill()
elif case.startswith('polygon'):
    polygon()
    cr.set_line_width(6)
    cr.set_miter_limit(10)
    cr.set_line_join({'polygonmiter': cairo.LINE_JOIN_MITER, 'polygonround': cairo.LINE_JOIN_ROUND,
                      'polygonbevel': cairo.LINE_JOIN_BEVEL}[case])
    cr.stroke()
elif case.startswith('large'):
    large()
    stroke_round_or_fill(3 if case == 'largestroke' else 0)
elif case.startswith('shape'):
    # the draw library's shapes as RenderEllipseCoverage builds them: circles and ellipses around
    # (radius, radius), boxes from (0, 0)
    if case == 'shaperotated':
        a = math.radians(30)
        cr.transform(cairo.Matrix(math.cos(a), math.sin(a), -math.sin(a), math.cos(a), 0, 0))
    if case in ('shapecircle', 'shapering'):
        cr.arc(40, 40, 40, 0, 2 * math.pi)
    elif case in ('shaperotated',):
        cr.save()
        cr.translate(50, 25)
        cr.scale(50, 25)
        cr.arc(0, 0, 1, 0, 2 * math.pi)
        cr.restore()
    elif case == 'shapepie':
        cr.move_to(40, 40)
        cr.arc(40, 40, 40, math.radians(30), math.radians(120))
        cr.close_path()
    elif case == 'shapebox':
        roundbox(0, 0, 100, 60, 12)
    stroke_round_or_fill(4 if case == 'shapering' else 0)
surface.flush()
sys.stdout.write(bytes(surface.get_data()).hex())
