#!/usr/bin/python3
# The window of the auto-scaled 320 x 200 display at 640 x 400: red from the box, but for the paused video
# (64 x 48 at 50, 50 of the picture), which the window shows once scaled, at 100, 100 as 128 x 96.
from PIL import Image, ImageDraw

image = Image.new('RGB', (640, 400), (255, 0, 0))
ImageDraw.Draw(image).rectangle((100, 100, 227, 195), fill=(0x30, 0x60, 0xC0))
image.save('expected-views/001.png')
