#!/usr/bin/python3
# A 50 x 30 display shown layer-scaled at 100 x 60: a 10 x 10 box drawn into its BGPic in layer mode at 2, 2
# comes on screen when the selection ends, scaled as a picture of its size is: 20 square at 4, 4. The window
# and the display's snapshot show the same.
from PIL import Image, ImageDraw

image = Image.new('RGB', (100, 60), (0, 0, 0))
ImageDraw.Draw(image).rectangle((4, 4, 23, 23), fill=(255, 255, 255))
image.save('expected-views/001.png')
image.save('expected-t.png')
