#!/usr/bin/python3
# Writes strike.ttf into a folder: a TrueType face (1000 units per em, ascent 800, descent 200) whose
# glyphs are boxes, with one embedded 1-bit strike at 19 pixels per em for "A" (an 8 x 10 frame with a
# cross bar) and "C" (a 5 x 5 checkerboard); "q" has its outline only. Size 20 of the built-in engine sets
# the face to 19 pixels per em, so A and C come from the strike. With "grey", greystrike.ttf instead: the
# same glyphs as an 8-bit strike whose bits are coverage levels from 0 to 255 (the frame's corners faint,
# its sides half, the bar full). Usage: makestrikefont.py DIR [grey]
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

out = sys.argv[1]
grey = len(sys.argv) > 2 and sys.argv[2] == "grey"


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder([".notdef", "A", "C", "q"])
fb.setupCharacterMap({ord("A"): "A", ord("C"): "C", ord("q"): "q"})
fb.setupGlyf({".notdef": box(100, 0, 500, 700), "A": box(0, 0, 500, 800), "C": box(0, 0, 300, 300),
              "q": box(0, -200, 400, 500)})
fb.setupHorizontalMetrics({".notdef": (600, 100), "A": (600, 0), "C": (400, 0), "q": (500, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Strike Test", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost()

# (name, width, height, bearing x, bearing y, advance, rows of bits)
GLYPHS = [
    ("A", 8, 10, 1, 12, 11, ["11111111", "10000001", "10000001", "10000001", "11111111"] + ["10000001"] * 5),
    ("C", 5, 5, 0, 5, 7, ["10101", "01010", "10101", "01010", "10101"]),
]


# The grey strike's levels: set bits become 127 on the frame's sides (just below half), 255 on its top,
# bottom and bar rows, 40 in the corners; the checkerboard alternates 128 and 127.
def levels(name, y, x, bit):
    if not bit:
        return 0
    if name == "C":
        return 128 if (x + y) % 4 == 0 else 127
    if (y in (0, 4)) and x in (0, 7):
        return 40
    return 255 if y in (0, 4) else 127


def bitmap(name, width, height, bx, by, advance, rows):
    if grey:
        data = "<rawimagedata>%s</rawimagedata>" % "".join(
            "%02x" % levels(name, y, x, r[x] == "1") for y, r in enumerate(rows) for x in range(width))
    else:
        data = ('<bitwiseimagedata bitDepth="1" width="%d" height="%d">%s</bitwiseimagedata>'
                % (width, height, "".join('<row value="%s"/>' % r for r in rows)))
    return ('<ebdt_bitmap_format_1 name="%s"><SmallGlyphMetrics><height value="%d"/><width value="%d"/>'
            '<BearingX value="%d"/><BearingY value="%d"/><Advance value="%d"/></SmallGlyphMetrics>'
            '%s</ebdt_bitmap_format_1>' % (name, height, width, bx, by, advance, data))


def line(direction, slope):
    return ('<sbitLineMetrics direction="%s"><ascender value="15"/><descender value="-4"/>'
            '<widthMax value="11"/><caretSlopeNumerator value="%d"/><caretSlopeDenominator value="%d"/>'
            '<caretOffset value="0"/><minOriginSB value="0"/><minAdvanceSB value="0"/>'
            '<maxBeforeBL value="12"/><minAfterBL value="0"/><pad1 value="0"/><pad2 value="0"/>'
            '</sbitLineMetrics>' % (direction, slope, 1 - slope))


xml = ('<?xml version="1.0" encoding="UTF-8"?><ttFont>'
       '<EBDT><header version="2.0"/><strikedata index="0">%s</strikedata></EBDT>'
       '<EBLC><header version="2.0"/><strike index="0"><bitmapSizeTable>%s%s'
       '<colorRef value="0"/><startGlyphIndex value="1"/><endGlyphIndex value="2"/><ppemX value="19"/>'
       '<ppemY value="19"/><bitDepth value="%d"/><flags value="1"/></bitmapSizeTable>'
       '<eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="1" lastGlyphIndex="2">'
       '<glyphLoc name="A"/><glyphLoc name="C"/></eblc_index_sub_table_1></strike></EBLC></ttFont>'
       % ("".join(bitmap(*g) for g in GLYPHS), line("hori", 1), line("vert", 0), 8 if grey else 1))
ttx = os.path.join(out, "strike.ttx")
with open(ttx, "w") as f:
    f.write(xml)
fb.font.importXML(ttx)
os.remove(ttx)
fb.save(os.path.join(out, "greystrike.ttf" if grey else "strike.ttf"))
