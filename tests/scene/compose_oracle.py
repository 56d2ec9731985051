#!/usr/bin/python3
"""Composes a BGPic and its layers the way the layer redraw must, from raw files, with numpy.

argv: folder. The folder holds background.raw (uint32 0xRRGGBB, row-major), layers.txt (one layer a line:
"name x y width height transparency hidden pending hasmask hasalpha"), and for each layer <name>.raw,
<name>.mask (uint8 0/1) and <name>.alpha (uint8). Writes composed.raw.
"""
import sys
import numpy as np

folder = sys.argv[1]
first = open(f"{folder}/layers.txt").read().split("\n")
width, height = map(int, first[0].split())
out = np.fromfile(f"{folder}/background.raw", dtype=np.uint32).reshape(height, width).astype(np.int64)


def channels(p):
    return np.stack([(p >> 16) & 255, (p >> 8) & 255, p & 255], axis=-1)


def pack(c):
    return (c[..., 0] << 16) | (c[..., 1] << 8) | c[..., 2]


for line in first[1:]:
    if not line.strip():
        continue
    name, *nums = line.split()
    x, y, w, h, transparency, hidden, pending, hasmask, hasalpha = map(int, nums)
    if hidden or pending:
        continue
    src = np.fromfile(f"{folder}/{name}.raw", dtype=np.uint32).reshape(h, w).astype(np.int64)
    mask = np.fromfile(f"{folder}/{name}.mask", dtype=np.uint8).reshape(h, w) if hasmask else None
    alpha = np.fromfile(f"{folder}/{name}.alpha", dtype=np.uint8).reshape(h, w).astype(np.int64) if hasalpha else None
    # The part of the layer inside the picture.
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, width), min(y + h, height)
    if x0 >= x1 or y0 >= y1:
        continue
    s = channels(src[y0 - y:y1 - y, x0 - x:x1 - x])
    d = channels(out[y0:y1, x0:x1])
    m = mask[y0 - y:y1 - y, x0 - x:x1 - x].astype(bool) if mask is not None else None
    a = alpha[y0 - y:y1 - y, x0 - x:x1 - x] if alpha is not None else None
    level = 255 - transparency
    if transparency > 0 and a is not None:
        a = level * a // 255  # the alpha plane scaled by the level, then blended
    if a is not None and (m is None or transparency > 0):
        a3 = a[..., None]
        blended = (d * (256 - a3) + s * a3) >> 8
        r = np.where(a3 == 255, s, np.where(a3 == 0, d, blended))
    elif transparency > 0:
        keep = transparency
        r = s + (((d - s) * keep) >> 8)  # a floor shift, as the mixing kernel's
        if m is not None:
            r = np.where(m[..., None], r, d)
    else:
        r = np.where(m[..., None], s, d) if m is not None else s
    out[y0:y1, x0:x1] = pack(r)

out.astype(np.uint32).tofile(f"{folder}/composed.raw")
