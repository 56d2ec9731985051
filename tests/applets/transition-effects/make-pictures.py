#!/usr/bin/python3
# Makes pic.png, the 8 x 6 picture of brush 1: seeded noise.
# Run: /usr/bin/python3 make-pictures.py
import numpy as np
from PIL import Image

rng = np.random.default_rng(55)
Image.fromarray(rng.integers(0, 256, (6, 8, 3), dtype=np.uint8), "RGB").save("pic.png")
