#!/usr/bin/python3
# A 100 x 60 display with layers on: a red box drawn before a BeginRefresh/EndRefresh pair and a green one
# drawn inside another pair both stay on screen, over the dark blue background.
from PIL import Image, ImageDraw

image = Image.new('RGB', (100, 60), (0, 0, 128))
draw = ImageDraw.Draw(image)
draw.rectangle((10, 10, 19, 19), fill=(255, 0, 0))
draw.rectangle((30, 10, 39, 19), fill=(0, 255, 0))
image.save('expected-views/001.png')
