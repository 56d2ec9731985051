#!/usr/bin/python3
# The window of the layer-scaled 320 x 200 display at 640 x 400 on black: the brush scaled to 100 x 60 at
# 20, 20; the box layer drawn through the display's scale covers what a picture of its size would, so
# 20 x 10 becomes 40 x 20 at 200, 200.
from PIL import Image, ImageDraw

image = Image.new('RGB', (640, 400), (0, 0, 0))
draw = ImageDraw.Draw(image)
draw.rectangle((20, 20, 119, 79), fill=(255, 0, 0))
draw.rectangle((200, 200, 239, 219), fill=(0, 255, 0))
image.save('expected-views/001.png')
