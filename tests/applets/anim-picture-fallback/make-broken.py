#!/usr/bin/python3
# Writes broken.gif: a two-frame 8 x 6 GIF made by Pillow whose second frame's compressed data is then
# overwritten with 0xFF bytes, so the frame cannot be decoded (giftext still walks the file; Pillow fails at
# the second frame). Run from this folder.
from PIL import Image

frames = []
for pattern in (lambda x, y: (x + y) % 2, lambda x, y: 1 if x < 4 else 0):
    im = Image.new("P", (8, 6))
    im.putpalette([255, 0, 0, 0, 0, 255] + [0] * 762)
    im.putdata([pattern(x, y) for y in range(6) for x in range(8)])
    frames.append(im)
frames[0].save("good.gif", save_all=True, append_images=frames[1:], duration=100, loop=0)
data = bytearray(open("good.gif", "rb").read())
# The second image descriptor, its colour table, the minimum code size, then the first data block's size.
second = data.index(b"\x2c", data.index(b"\x2c") + 1)
table = 3 * (2 << (data[second + 9] & 7)) if data[second + 9] & 0x80 else 0
start = second + 10 + table + 1
size = data[start]
data[start + 1:start + 1 + size] = b"\xff" * size
open("broken.gif", "wb").write(bytes(data))
