#!/usr/bin/python3
# The window of the layer-scaled 320 x 200 display at 640 x 400 on black: the brush at RIGHT, BOTTOM is at
# 270, 170 in the script's units, so 540, 340 scaled to 100 x 60; the box at CENTER, CENTER is at 150, 95,
# so 300, 190 scaled to 40 x 20; the effect's brush at CENTER, TOP is at 145, 0, so 290, 0 scaled to
# 60 x 40; the clip region at RIGHT, TOP is at 280, 0, so the box at its LEFT, TOP is at 560, 0 scaled
# to 80 x 60.
from PIL import Image, ImageDraw

image = Image.new('RGB', (640, 400), (0, 0, 0))
draw = ImageDraw.Draw(image)
draw.rectangle((540, 340, 639, 399), fill=(255, 0, 0))
draw.rectangle((300, 190, 339, 209), fill=(0, 255, 0))
draw.rectangle((290, 0, 349, 39), fill=(0, 0, 255))
draw.rectangle((560, 0, 639, 59), fill=(255, 255, 0))
image.save('expected-views/001.png')
