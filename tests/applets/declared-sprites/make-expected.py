# What the applet must save: bg.png with brush 2 (pic.png) at (20, 16), sprite 1 (pic.png) at (0, 0), frame 2
# of sprite 3 (the right half of pic.png) at (14, 0) and frame 2 of sprite 4 (two.gif) at (0, 12). Declared
# objects without a "value" have no transparent colour: pic.png's black corner covers the background.
# Pillow decodes, numpy composes. Run: /usr/bin/python3 make-expected.py (writes expected-shown.png).
import numpy as np
from PIL import Image, ImageSequence

out = np.asarray(Image.open("bg.png").convert("RGB")).copy()
pic = np.asarray(Image.open("pic.png").convert("RGB"))
gif = [np.asarray(f.convert("RGB")) for f in ImageSequence.Iterator(Image.open("two.gif"))]


def place(picture, x, y):
    out[y:y + picture.shape[0], x:x + picture.shape[1]] = picture


place(pic, 20, 16)
place(pic, 0, 0)
place(pic[:, 6:12], 14, 0)
place(gif[1], 0, 12)
Image.fromarray(out, "RGB").save("expected-shown.png")
