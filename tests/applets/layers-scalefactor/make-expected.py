#!/usr/bin/python3
# The window at 600 x 400 on black: the clipped brush shows the region doubled twice, 80 x 80 at 20, 20;
# the box turned about its middle covers what it covered, 40 x 20 at 300, 200; the box turned about its
# corner at 100, 150 covers 80 .. 99 by 140 .. 149, doubled.
from PIL import Image, ImageDraw

image = Image.new('RGB', (600, 400), (0, 0, 0))
draw = ImageDraw.Draw(image)
draw.rectangle((20, 20, 99, 99), fill=(255, 0, 0))
draw.rectangle((300, 200, 339, 219), fill=(0, 255, 0))
draw.rectangle((160, 280, 199, 299), fill=(0, 0, 255))
image.save('expected-views/001.png')
