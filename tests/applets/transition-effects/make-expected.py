#!/usr/bin/python3
# The pictures the applet must save, composed with numpy: each effect ends with its whole new picture.
# Run: /usr/bin/python3 make-expected.py (writes expected-brush.png, expected-layers.png, expected-clear.png).
import numpy as np
from PIL import Image

pic = np.asarray(Image.open("pic.png").convert("RGB"))


def filled(w, h, rgb):
    a = np.zeros((h, w, 3), np.uint8)
    a[:, :] = ((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255)
    return a


# BGPic 2 (0xC08040) shown by DisplayTransitionFX, then brush 1 uncovered at (5, 4) by BARS.
brush = filled(40, 30, 0xC08040)
brush[4:10, 5:13] = pic
Image.fromarray(brush).save("expected-brush.png")
# Display 2 with layers: brush 1 at (3, 2) hidden and shown again; the layer at (12, 8) undone.
layers = filled(32, 24, 0x102030)
layers[2:8, 3:11] = pic
Image.fromarray(layers).save("expected-layers.png")
# ClearScreen: a black BGPic of display 1's size.
Image.fromarray(filled(40, 30, 0)).save("expected-clear.png")
