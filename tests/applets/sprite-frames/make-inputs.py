# The case's input pictures: bg.png, a 24 x 16 gradient, and frames.png, three 4 x 4 frames side by side
# (red, green, blue shades) with magenta (0xFF00FF) pixels that the brush's colour key makes transparent.
# Run once: /usr/bin/python3 make-inputs.py
import numpy as np
from PIL import Image

y, x = np.mgrid[0:16, 0:24]
bg = np.stack([x * 10, y * 15, np.full_like(x, 60)], axis=-1).astype(np.uint8)
Image.fromarray(bg, "RGB").save("bg.png")

frames = np.zeros((4, 12, 3), dtype=np.uint8)
for f, colour in enumerate([(200, 30, 30), (30, 200, 30), (30, 30, 200)]):
    frames[:, f * 4:f * 4 + 4] = colour
    frames[1, f * 4 + 1] = (255, 255, 255)
    frames[0, f * 4 + f] = (255, 0, 255)  # a hole that moves with the frame
    frames[3, f * 4 + 3] = (255, 0, 255)
Image.fromarray(frames, "RGB").save("frames.png")
