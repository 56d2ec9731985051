#!/usr/bin/python3
# The pictures the applet must save, composed with numpy from the effects' geometry.
# Run: /usr/bin/python3 make-expected.py (writes expected-step1.png, expected-seek3.png,
# expected-finished.png and expected-cancelled.png).
import numpy as np
from PIL import Image

pic = np.asarray(Image.open("pic.png").convert("RGB"))
h, w = pic.shape[:2]


def display():
    a = np.zeros((24, 32, 3), np.uint8)
    a[:, :] = (0x10, 0x20, 0x30)
    return a


# REVEALLEFT at speed 1 uncovers two columns a step from the left edge of the layer at (3, 2).
for name, columns in (("step1", 2), ("seek3", 6), ("finished", w)):
    a = display()
    a[2:2 + h, 3:3 + columns] = pic[:, :columns]
    Image.fromarray(a).save(f"expected-{name}.png")
# The cancelled flow leaves layer 2 hidden: the display as it was when the first effect finished.
a = display()
a[2:2 + h, 3:3 + w] = pic
Image.fromarray(a).save("expected-cancelled.png")
