#!/usr/bin/python3
# The window on black: each layer turned or mirrored about its top-left corner (a point x, y relative to it
# goes to -x, -y for a half turn, -x, y for the mirror, y, -x for a quarter turn counter-clockwise), whole.
from PIL import Image, ImageDraw

image = Image.new('RGB', (64, 48), (0, 0, 0))
draw = ImageDraw.Draw(image)
draw.rectangle((8, 4, 19, 11), fill=(255, 0, 0))  # red 12 x 8 at 20, 12 turned half
draw.rectangle((30, 30, 39, 35), fill=(0, 255, 0))  # green 10 x 6 at 40, 30 mirrored
draw.rectangle((44, 0, 47, 7), fill=(0, 0, 255))  # blue 8 x 4 at 44, 8 turned a quarter
image.save('expected-views/001.png')
