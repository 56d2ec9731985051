# What the applet must save after each step: bg.png with frame n of frames.png (4 x 4 cells, magenta
# transparent) placed at (x, y); the last step is the bare picture. Pillow decodes, numpy composes.
# Run: /usr/bin/python3 make-expected.py (writes expected-step1.png .. expected-step4.png).
import numpy as np
from PIL import Image

bg = np.asarray(Image.open("bg.png").convert("RGB"))
frames = np.asarray(Image.open("frames.png").convert("RGB"))


def shown(frame, x, y):
    out = bg.copy()
    if frame:
        cell = frames[:, (frame - 1) * 4:frame * 4]
        solid = np.any(cell != (255, 0, 255), axis=-1)
        region = out[y:y + 4, x:x + 4]
        region[solid] = cell[solid]
    return out


steps = [(1, 2, 3), (2, 9, 5), (3, 9, 5), (0, 0, 0)]
for n, (frame, x, y) in enumerate(steps, 1):
    Image.fromarray(shown(frame, x, y), "RGB").save(f"expected-step{n}.png")
