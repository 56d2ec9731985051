#!/usr/bin/python3
"""Reads the snapshot the applet saved with Pillow: the colours of each text line and of the box, against
the blend of the text colour over black at level 255 - 128 (the alpha kernels' shift blend), the
inverted text colour and the text colour moved towards blue by 128 / 255 (within 1 for the rounding)."""
from PIL import Image

COLOUR, LEVEL = (0xFF, 0x80, 0x00), 255 - 128
blend = tuple(c * LEVEL >> 8 for c in COLOUR)
inverted = tuple(255 - c for c in COLOUR)
TINTCOLOUR, TINT = (0x00, 0x00, 0xFF), 128
tinted = tuple(c + (t - c) * TINT / 255 for c, t in zip(COLOUR, TINTCOLOUR))
im = Image.open("s.png").convert("RGB")


def colours(x0, y0, x1, y1):
    return sorted({im.getpixel((x, y)) for y in range(y0, y1) for x in range(x0, x1)})


def name(c):
    if all(abs(a - b) <= 1 for a, b in zip(c, tinted)):
        return "tinted"
    return {(0, 0, 0): "black", blend: "blend", inverted: "inverted", COLOUR: "text colour"}.get(c, str(c))


for label, box in (("plain text, transparency 128", (0, 0, 36, 10)),
                   ("plain text, invert filter", (36, 0, 72, 10)),
                   ("text with a tab, transparency 128", (0, 12, 72, 22)),
                   ("plain text, tint 128 towards blue", (36, 25, 72, 35)),
                   ("box, transparency 128", (0, 25, 10, 35))):
    print(label + ":", ", ".join(name(c) for c in colours(*box)))
