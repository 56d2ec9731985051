#!/usr/bin/python3
# The anti-aliased edge of size E around a glyph, computed in 64 bits with numpy: every offset (i, j) with
# 0 <= i, j <= 2E adds the glyph coverage, the sums are divided by 2E + 1 and clamped to 255; then the text
# coverage is merged over it (t + c - t * c / 255).
# Usage: softedge.py PLAIN.pgm OUTDIR E...  (PLAIN: the coverage of the text without edge); writes
# OUTDIR/edgeE.pgm for each E.
import sys

import numpy

def read_pgm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return numpy.frombuffer(parts[4][: w * h], dtype=numpy.uint8).reshape(h, w).astype(numpy.int64)

plain = read_pgm(sys.argv[1])
h, w = plain.shape
for e in map(int, sys.argv[3:]):
    sums = numpy.zeros((h + 2 * e, w + 2 * e), dtype=numpy.int64)
    for j in range(2 * e + 1):
        for i in range(2 * e + 1):
            sums[j : j + h, i : i + w] += plain
    edge = numpy.minimum(sums // (2 * e + 1), 255)
    text = numpy.zeros_like(edge)
    text[e : e + h, e : e + w] = plain
    out = edge + text - (edge * text) // 255
    with open("%s/edge%d.pgm" % (sys.argv[2], e), "wb") as f:
        f.write(b"P5 %d %d 255\n" % (out.shape[1], out.shape[0]) + out.astype(numpy.uint8).tobytes())
