# Makes pic.png, the brush: a white frame round a blue-green checker, magenta (the key colour) around it and
# in its middle; and expected-clear.png, the display after ClearScreen to black.
from PIL import Image

im = Image.new("RGB", (16, 12), (255, 0, 255))
for y in range(12):
    for x in range(16):
        if 2 <= x < 14 and 2 <= y < 10:
            inner = (0, 96, 255) if (x + y) % 2 else (0, 200, 120)
            im.putpixel((x, y), (255, 255, 255) if x in (2, 13) or y in (2, 9) else inner)
        if 6 <= x < 10 and 5 <= y < 7:
            im.putpixel((x, y), (255, 0, 255))
im.save("pic.png")
Image.new("RGB", (32, 24), (0, 0, 0)).save("expected-clear.png")
