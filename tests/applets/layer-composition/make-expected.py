#!/usr/bin/python3
"""Composes expected-display.png with numpy from the case's pictures, the way a display with layers
shows them: the background colour, then the layers bottom to top, each as shadow, border and body, with
the blend kernels' integer formulas (alpha: (d * (256 - a) + s * a) >> 8, kept as is at 0 and 255; a
transparency t: s + (((d - s) * t) >> 8))."""
import numpy as np
from PIL import Image

W, H = 48, 36
out = np.zeros((H, W, 3), dtype=np.int64)
out[:, :] = (0x20, 0x40, 0x60)


def load(name):
    im = Image.open(name).convert("RGBA")
    a = np.asarray(im).astype(np.int64)
    return a[..., :3], a[..., 3]


opaque, _ = load("opaque.png")
graded, graded_alpha = load("graded.png")


def blend_alpha(x, y, src, alpha):
    h, w = alpha.shape
    d = out[y:y + h, x:x + w]
    a = alpha[..., None]
    mixed = (d * (256 - a) + src * a) >> 8
    out[y:y + h, x:x + w] = np.where(a == 255, src, np.where(a == 0, d, mixed))


def mix(x, y, src, transparency):
    h, w = src.shape[:2]
    d = out[y:y + h, x:x + w]
    out[y:y + h, x:x + w] = src + (((d - src) * transparency) >> 8)


def paste(x, y, src):
    h, w = src.shape[:2]
    out[y:y + h, x:x + w] = src


# "insertpos" 1 put the last brush at the bottom.
blend_alpha(4, 4, graded, graded_alpha)
paste(2, 2, opaque)
blend_alpha(12, 4, graded, graded_alpha)
mix(24, 3, opaque, 128)
# Border of size 2 around the 8 x 6 body at (6, 20): (4, 18) 12 x 10; its shadow is that rectangle grown by
# the radius 1 (a clear ring) and moved 3 right and 3 down, at level 255 - 0x80 in black. The shadow's blur
# (sigma 0.1) leaves its corners a step lighter, which the case's image-tolerance of 1 allows.
shadow = np.zeros((12, 14), dtype=np.int64)
shadow[1:11, 1:13] = 127
blend_alpha(4 - 1 + 3, 18 - 1 + 3, np.zeros((12, 14, 3), dtype=np.int64), shadow)
paste(4, 18, np.broadcast_to(np.array([255, 0, 0]), (10, 12, 3)))
paste(6, 20, opaque)

Image.fromarray(out.astype(np.uint8), "RGB").save("expected-display.png")
