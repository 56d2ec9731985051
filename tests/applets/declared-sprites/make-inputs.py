# The case's input pictures: bg.png, a 32 x 24 gradient; pic.png, 12 x 8 pixels of distinct colours; and
# two.gif, two frames of 8 x 6 (red with a white column, then blue with a yellow row).
# Run once: /usr/bin/python3 make-inputs.py
import numpy as np
from PIL import Image

y, x = np.mgrid[0:24, 0:32]
bg = np.stack([x * 8, y * 10, np.full_like(x, 90)], axis=-1).astype(np.uint8)
Image.fromarray(bg, "RGB").save("bg.png")

y, x = np.mgrid[0:8, 0:12]
pic = np.stack([x * 21, y * 31, (x * y * 9) % 256], axis=-1).astype(np.uint8)
Image.fromarray(pic, "RGB").save("pic.png")

first = np.zeros((6, 8, 3), dtype=np.uint8)
first[:] = (200, 0, 0)
first[:, 2] = (255, 255, 255)
second = np.zeros((6, 8, 3), dtype=np.uint8)
second[:] = (0, 0, 200)
second[4] = (255, 255, 0)
frames = [Image.fromarray(f, "RGB").convert("P", palette=Image.ADAPTIVE) for f in (first, second)]
frames[0].save("two.gif", save_all=True, append_images=frames[1:], duration=100, loop=0)
