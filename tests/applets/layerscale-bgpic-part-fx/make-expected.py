#!/usr/bin/python3
# The window of the layer-scaled 320 x 200 display at 640 x 400: the blue BGPic with its green 70 x 50 at
# 250, 0 (500, 0 scaled to 140 x 100), and the same green part brought in at 0, 0 (0, 0 scaled).
from PIL import Image, ImageDraw

image = Image.new('RGB', (640, 400), (0, 0, 255))
draw = ImageDraw.Draw(image)
draw.rectangle((500, 0, 639, 99), fill=(0, 255, 0))
draw.rectangle((0, 0, 139, 99), fill=(0, 255, 0))
image.save('expected-views/001.png')
