#!/usr/bin/python3
"""Makes the case's two brush pictures with Pillow: an opaque one and one with graded alpha."""
import random
from PIL import Image

random.seed(43)
opaque = Image.new("RGB", (8, 6))
opaque.putdata([(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(48)])
opaque.save("opaque.png")
graded = Image.new("RGBA", (8, 6))
alphas = [0, 255, 40, 128, 200, 255]
graded.putdata([(random.randrange(256), random.randrange(256), random.randrange(256), alphas[(x + y) % 6])
                for y in range(6) for x in range(8)])
graded.save("graded.png")
