#!/usr/bin/python3
# The window of the auto-scaled 320 x 200 display, twice the size: the plotted row and the box, each picture
# pixel a 2 x 2 block on black.
from PIL import Image, ImageDraw

image = Image.new('RGB', (640, 400), (0, 0, 0))
draw = ImageDraw.Draw(image)
draw.rectangle((200, 200, 219, 201), fill=(0, 255, 0))
draw.rectangle((400, 300, 419, 319), fill=(255, 0, 0))
image.save('expected-views/001.png')
