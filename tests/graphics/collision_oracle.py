#!/usr/bin/python3
"""Answers pixel-exact collision cases with numpy, from the planes' raw bytes.

argv: cases file, answers file. Each case is one line of space-separated fields:
  x1 y1 w1 h1 sx1 sy1 x2 y2 w2 h2 sx2 sy2, then six planes (mask1 alpha1 mask2 alpha2 clipmask1 clipmask2),
  each "-" when absent or "w,h,stride,hex" (masks: bit 7 of each byte is the leftmost pixel), then the two
  clip rectangles, each "-" or "x,y,w,h".
The rule: an image with planes is solid where its mask bit is set (if it has a mask) and its alpha is not 0
(if it has one); an image without planes is solid in its whole rectangle; a clip region with a mask must
have its bit set; a pixel outside a plane or a region's rectangle is clear; a collision is a pixel inside
both rectangles where all of that holds. Rectangles with a width or height below 1 hold no pixel.
Writes one answer (0 or 1) a line.
"""
import sys
import numpy as np


def plane(text, is_mask):
    if text == "-":
        return None
    w, h, stride, data = text.split(",")
    w, h, stride = int(w), int(h), int(stride)
    raw = np.frombuffer(bytes.fromhex(data), dtype=np.uint8).reshape(h, stride)
    if is_mask:
        return np.unpackbits(raw, axis=1)[:, :w].astype(bool)
    return raw[:, :w] != 0


def sample(p, left, top, xs, ys):
    """The plane placed with its pixel (0, 0) at (left, top), read at the grid; False outside."""
    h, w = p.shape
    px, py = xs - left, ys - top
    inside = (px >= 0) & (px < w) & (py >= 0) & (py < h)
    out = np.zeros(xs.shape, dtype=bool)
    out[inside] = p[py[inside], px[inside]]
    return out


def inrect(xs, ys, x, y, w, h):
    return (xs >= x) & (xs < x + w) & (ys >= y) & (ys < y + h)


def answer(f):
    x1, y1, w1, h1, sx1, sy1, x2, y2, w2, h2, sx2, sy2 = map(int, f[:12])
    planes = [plane(f[12 + i], i in (0, 2, 4, 5)) for i in range(6)]
    clips = [None if f[18 + i] == "-" else tuple(map(int, f[18 + i].split(","))) for i in range(2)]
    if min(w1, h1, w2, h2) < 1:
        return 0
    m1, a1, m2, a2, c1, c2 = planes
    placed = []  # (plane, left, top)
    for p in (m1, a1):
        if p is not None:
            placed.append((p, x1 - sx1, y1 - sy1, None))
    for p in (m2, a2):
        if p is not None:
            placed.append((p, x2 - sx2, y2 - sy2, None))
    for p, c in ((c1, clips[0]), (c2, clips[1])):
        if p is not None:
            placed.append((p, c[0], c[1], c))
    if not placed:
        overlap = max(x1, x2) < min(x1 + w1, x2 + w2) and max(y1, y2) < min(y1 + h1, y2 + h2)
        return int(overlap)
    # Every collision pixel lies inside the first plane that takes part: look only there.
    p0, left, top, _ = placed[0]
    ys, xs = np.mgrid[top:top + p0.shape[0], left:left + p0.shape[1]].astype(np.int64)
    hit = inrect(xs, ys, x1, y1, w1, h1) & inrect(xs, ys, x2, y2, w2, h2)
    for p, left, top, clip in placed:
        hit &= sample(p, left, top, xs, ys)
        if clip is not None:
            hit &= inrect(xs, ys, *clip)
    return int(hit.any())


with open(sys.argv[1]) as cases, open(sys.argv[2], "w") as out:
    for line in cases:
        if line.strip():
            out.write(f"{answer(line.split())}\n")
