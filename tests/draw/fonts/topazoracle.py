#!/usr/bin/python3
# Prints the 8 rows of codes 32 to 126 of the "Clean" 8 x 8 font as Pillow's PCF reader sees them: one line
# a code, 8 bytes in hex, leftmost pixel in the top bit.
import gzip

from PIL import PcfFontFile

font = PcfFontFile.PcfFontFile(gzip.open("/usr/share/fonts/X11/misc/clR8x8.pcf.gz"))
for code in range(32, 127):
    im = font.glyph[code][3]
    print("".join("%02x" % sum(0x80 >> x for x in range(8) if im.getpixel((x, y))) for y in range(8)))
