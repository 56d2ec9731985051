# Writes icons.png, an icon file made from the format's description with Pillow: a signature row, then per
# entry a header row (width, height, flags) and its rows (twice as wide with a selected picture). Pixel
# (x, y) of an entry of width w is 0x80 alpha, red w, green y, blue x (x + w in the selected picture).
from PIL import Image

SELECTED, TRANSPARENT, STANDARD = 1, 2, 4
rows = [[0x00515541, 0x00525645, 0x004C4C45]]
for w, h, flags in [(16, 16, SELECTED | TRANSPARENT), (32, 32, STANDARD)]:
    rows.append([w, h, flags])
    for y in range(h):
        rows.append([0x80000000 | (w << 16) | (y << 8) | x for x in range(2 * w if flags & SELECTED else w)])
width = max(len(r) for r in rows)
im = Image.new('RGBA', (width, len(rows)))
for y, r in enumerate(rows):
    for x, v in enumerate(r):
        im.putpixel((x, y), (v >> 16 & 255, v >> 8 & 255, v & 255, v >> 24 & 255))
im.save('icons.png')
