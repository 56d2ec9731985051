#!/usr/bin/python3
# The window of the layer-scaled 640 x 480 display at 1000 x 600 with its proportions kept: the picture is
# 800 x 600 at 100, 0 between two black bars, red from the box but for the paused video (64 x 48 at 600, 50
# of the picture, scaled by 1.25 to 80 x 60 at 750, 62), which is cut at the picture's right edge.
from PIL import Image, ImageDraw

image = Image.new('RGB', (1000, 600), (0, 0, 0))
draw = ImageDraw.Draw(image)
draw.rectangle((100, 0, 899, 599), fill=(255, 0, 0))
draw.rectangle((850, 62, 899, 121), fill=(0x30, 0x60, 0xC0))
image.save('expected-views/001.png')
