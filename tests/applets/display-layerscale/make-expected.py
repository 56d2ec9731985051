#!/usr/bin/python3
# The window of the layer-scaled 320 x 200 display at 640 x 400 on black: the brush scaled to 100 x 60 at
# 20, 20; the box layer drawn through the display's scale as a transformed box, whose outline runs through
# the centres of its corner pixels (0 .. W - 1), so 20 x 10 becomes (19 x 2 + 1) x (9 x 2 + 1) at 200, 200.
from PIL import Image, ImageDraw

image = Image.new('RGB', (640, 400), (0, 0, 0))
draw = ImageDraw.Draw(image)
draw.rectangle((20, 20, 119, 79), fill=(255, 0, 0))
draw.rectangle((200, 200, 238, 218), fill=(0, 255, 0))
image.save('expected-views/001.png')
