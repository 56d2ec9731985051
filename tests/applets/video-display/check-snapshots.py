#!/usr/bin/python3
"""Reads the snapshots with Pillow: inside the video's place (16, 8, 32 x 24) every pixel is the video's
colour (within 12 for the MP4's YUV), around it the display's background is untouched."""
import sys

from PIL import Image

for name, colour, tolerance in (("cdxl.png", (0xFF, 0x88, 0x00), 0), ("mp4.png", (0x30, 0x60, 0xC0), 12)):
    img = Image.open(name).convert("RGB")
    inside = [img.getpixel((x, y)) for x in range(16, 48) for y in range(8, 32)]
    worst = max(abs(p[i] - colour[i]) for p in inside for i in range(3))
    around = {img.getpixel((x, y)) for x, y in ((15, 8), (48, 8), (16, 7), (16, 32), (100, 100))}
    print(name, "video" if worst <= tolerance else "not the video (off by %d)" % worst,
          "background" if around == {img.getpixel((0, 0))} else "background changed")
