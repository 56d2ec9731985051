#!/usr/bin/env python3
"""The scroll effects' frames, worked out from the move engine's rules for a straight move.

Each input line: type w h dw dh x y speed hiding step... (step -1: the last). The object of w x h starts
just outside the display edge that the type names and glides to (x, y), or from there out when hiding.
Per row it writes the step count to the totals file and, per step asked for, the frame to the frames file:
the display (dir/N.old, dw x dh words) with the new picture (dir/N.new, w x h words) pasted where
dir/N.opaque is set, at the object's position after that step (nothing once a hiding run has ended).
"""
import sys

import numpy as np

LEFTOUT, RIGHTOUT, TOPOUT, BOTTOMOUT = "L", "R", "T", "B"
STARTS = {
    47: (LEFTOUT, None),
    48: (RIGHTOUT, None),
    49: (None, TOPOUT),
    50: (None, BOTTOMOUT),
    51: (RIGHTOUT, TOPOUT),
    52: (RIGHTOUT, BOTTOMOUT),
    53: (LEFTOUT, BOTTOMOUT),
    54: (LEFTOUT, TOPOUT),
}
SPEEDS = {-1: 10, -2: 15, -3: 5}


def outside(edge, keep, size, container):
    """A coordinate just beyond an edge: left and top by the object's size, right and bottom at the
    display's size."""
    if edge is None:
        return keep
    if edge in (LEFTOUT, TOPOUT):
        return -size
    return container


def positions(x1, y1, x2, y2, speed):
    """The straight move's positions after each step: the major axis advances by the speed, the minor one
    follows the line table (a line drawer's error term from the lower major end); the step that reaches or
    passes the end stands at the end."""
    if (x1, y1) == (x2, y2):
        x1, y1 = x1 - 10, y1 - 10
    ymajor = abs(y2 - y1) > abs(x2 - x1)
    a1, a2 = (y1, y2) if ymajor else (x1, x2)
    b1, b2 = (x1, x2) if ymajor else (y1, y2)
    reversed_ = a2 < a1
    lo, hi = min(a1, a2), max(a1, a2)
    blo, bhi = (b2, b1) if reversed_ else (b1, b2)
    count = hi - lo + 1
    da, db, s = hi - lo, abs(b2 - b1), (1 if bhi >= blo else -1)
    table, err, b = [blo], 2 * db - da, blo
    for _ in range(1, count):
        if err >= 0:
            b += s
            err += 2 * (db - da)
        else:
            err += 2 * db
        table.append(b)
    index = count - 1 if reversed_ else 0
    step = -speed if reversed_ else speed
    sign = -1 if reversed_ else 1
    p, out = a1, []
    while True:
        p += step
        index = min(max(index + step, 0), count - 1)
        if (p - a2) * sign >= 0:
            out.append((x2, y2))
            return out
        out.append((table[index], p) if ymajor else (p, table[index]))


def frame(old, new, opaque, px, py):
    f = old.copy()
    dh, dw = old.shape
    h, w = new.shape
    x0, y0, x1, y1 = max(px, 0), max(py, 0), min(px + w, dw), min(py + h, dh)
    if x1 > x0 and y1 > y0:
        part = (slice(y0 - py, y1 - py), slice(x0 - px, x1 - px))
        region = f[y0:y1, x0:x1]
        np.copyto(region, new[part], where=opaque[part].astype(bool))
    return f


def main():
    rows, data, totals, frames = sys.argv[1:5]
    with open(rows) as fin, open(totals, "w") as tout, open(frames, "wb") as fout:
        for n, line in enumerate(fin):
            v = [int(t) for t in line.split()]
            t, w, h, dw, dh, x, y, speed, hiding = v[:9]
            ex, ey = STARTS[t]
            sx, sy = outside(ex, x, w, dw), outside(ey, y, h, dh)
            start, end = ((x, y), (sx, sy)) if hiding else ((sx, sy), (x, y))
            path = positions(*start, *end, SPEEDS.get(speed, speed))
            tout.write(f"{len(path)}\n")
            old = np.fromfile(f"{data}/{n}.old", dtype="<u4").reshape(dh, dw)
            new = np.fromfile(f"{data}/{n}.new", dtype="<u4").reshape(h, w)
            opaque = np.fromfile(f"{data}/{n}.opaque", dtype="u1").reshape(h, w)
            for k in v[9:]:
                k = len(path) if k == -1 or k > len(path) else k
                if hiding and k == len(path):
                    f = old
                else:
                    f = frame(old, new, opaque, *path[k - 1])
                fout.write(f.astype("<u4").tobytes())


if __name__ == "__main__":
    main()
