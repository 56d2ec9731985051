#!/usr/bin/python3
"""Reads the snapshot the applet saved with Pillow: the colour shown where each frame or brush was
displayed."""
from PIL import Image

NAMES = {(255, 0, 0): "red", (0, 255, 0): "green", (0, 0, 255): "blue", (255, 255, 255): "white"}
im = Image.open("s.png").convert("RGB")
for label, x, y in (("frame 1 while its picture was selected", 12, 0),
                    ("frame 2 while its mask was selected", 24, 0),
                    ("frame 3 while its alpha channel was selected", 36, 0),
                    ("frame 2 drawn into the selected frame 1", 0, 0),
                    ("frame 1 after that", 0, 20),
                    ("part of the selected brush", 12, 20)):
    colour = im.getpixel((x + 3, y + 3))
    print(label + ":", NAMES.get(colour, str(colour)))
