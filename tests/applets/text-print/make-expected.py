# What the applet must save as shown.png: the texts placed by hand from the glyphs of the X11 "Clean"
# 8 x 8 font (the cells topaz draws), as Pillow's PCF reader gives them, white unless a tag says red.
# Run: /usr/bin/python3 make-expected.py (writes expected-shown.png).
import gzip

from PIL import Image, PcfFontFile

font = PcfFontFile.PcfFontFile(gzip.open("/usr/share/fonts/X11/misc/clR8x8.pcf.gz"))
shown = Image.new("RGB", (96, 40), (0, 0, 0))


def draw(text, x, y, colour=(255, 255, 255)):
    for c in text:
        glyph = font.glyph[ord(c)][3]
        for j in range(8):
            for i in range(8):
                if glyph.getpixel((i, j)):
                    shown.putpixel((x + i, y + j), colour)
        x += 8


draw("Hi 1", 0, 0)  # Print("Hi", 1): the values joined by a blank
draw("!", 32, 0)  # NPrint("!"), then a line break to the left margin
draw("ab", 0, 8)
draw("cd", 8, 16)  # Locate(8, 16)
draw("x", 56, 0)  # SetMargins(56, 95) puts the cursor at (56, 0)
draw("R", 0, 24, (255, 0, 0))  # TextOut(0, 24, "[color=$FF0000]R[/color]G")
draw("G", 8, 24)
draw("OB", 64, 32)  # DisplayTextObject(1, 64, 32)
shown.save("expected-shown.png")
