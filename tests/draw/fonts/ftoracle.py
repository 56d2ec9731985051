#!/usr/bin/python3
# The built-in TrueType engine's sizes, glyph planes and advances computed independently: glyphs by
# freetype-py (the same libfreetype, load flag FT_LOAD_NO_AUTOHINT, synthetic bold and slant on the
# outline; a face's own bitmaps emboldened with FT_Bitmap_Embolden), kerning pairs from the kern table
# as fontTools reads it.
# Usage: ftoracle.py FONT SIZE TEXT [compose]
# Prints "charsize N", "baseline N", then for each character of TEXT and each of the six renderings
# (anti-aliased, monochrome) x (plain, bold, italic) the CRC-32 of its plane (see Plane), and last
# "advance N" of TEXT's run and "kern N" of its first two characters. With compose, after "charsize" and
# "baseline": the anti-aliased line of TEXT composed glyph by glyph, as "W H" and H rows of W hex bytes,
# the pen starting at x = SIZE on the line's top.
import ctypes
import os
import sys
import zlib

import freetype
import numpy
import freetype.raw as raw
from fontTools.ttLib import TTFont

path, size = sys.argv[1], int(sys.argv[2])
text = os.fsencode(sys.argv[3]).decode("latin-1")  # one byte a character, as the engine reads it
face = freetype.Face(path)
NOHINT = freetype.FT_LOAD_NO_AUTOHINT
RENDER = freetype.FT_LOAD_RENDER


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def mulfix(a, b):
    return raw.FT_MulFix(a, b)


face.set_char_size(6400, 0, 72, 72)
ascent = descent = 0
for c in range(33, 256):
    index = face.get_char_index(c)
    if not index:
        continue
    face.load_glyph(index, NOHINT | RENDER)
    g = face.glyph
    ascent = max(ascent, g.bitmap_top)
    descent = max(descent, g.bitmap.rows - g.bitmap_top)
charsize = max(2, size * 100 // (ascent + descent))
face.set_pixel_sizes(charsize - 1, 0)

asc, desc, found = None, None, False
for c in (ord("A"), 0xC0, 0xC4, ord("q")):
    index = face.get_char_index(c)
    if not index:
        continue
    face.load_glyph(index, NOHINT | RENDER)
    top, below = face.glyph.bitmap_top, face.glyph.bitmap.rows - face.glyph.bitmap_top
    if c == ord("A"):
        top, below = max(top, 0), max(below, 0)
    asc = top if asc is None else max(asc, top)
    desc = below if desc is None else max(desc, below)
    found = True
baseline = tdiv(size + 1 + asc - desc, 2) if found else size * 3 // 4
print("charsize", charsize)
print("baseline", baseline)


def step(c, following):
    face.load_glyph(face.get_char_index(c), NOHINT)
    k = kern(c, following) if following is not None else 0
    advance = face.glyph.metrics.horiAdvance
    return tdiv((tdiv(advance * 1024, face.size.x_ppem) + tdiv(k * 65536, upem)) * charsize, 65536)


font = TTFont(path)
cmap = font.getBestCmap()
pairs = font["kern"].kernTables[0].kernTable if "kern" in font else {}
upem = face.units_per_EM


def kern(a, b):
    if a not in cmap or b not in cmap:
        return 0
    return pairs.get((cmap[a], cmap[b]), 0)


if len(sys.argv) > 4 and sys.argv[4] == "compose":
    codes = [ord(c) for c in text]
    pen, glyphs = size, []
    for i, c in enumerate(codes):
        face.load_glyph(face.get_char_index(c), NOHINT | RENDER)
        g = face.glyph
        b = g.bitmap
        if b.rows and b.width:
            rows = numpy.array(b.buffer, numpy.uint8).reshape(b.rows, b.pitch)[:, :b.width]
            glyphs.append((pen + g.bitmap_left, baseline - g.bitmap_top, rows))
        pen += step(c, codes[i + 1] if i + 1 < len(codes) else None)
    CW, CH = pen + 2 * size, 2 * size
    line = numpy.zeros((CH, CW), numpy.uint8)
    for gx, gy, rows in glyphs:
        target = line[gy:gy + rows.shape[0], gx:gx + rows.shape[1]]
        target[rows != 0] = rows[rows != 0]  # a later glyph's coverage wins where it has any
    print(CW, CH)
    for row in line:
        print(row.tobytes().hex())
    sys.exit(0)

# A plane of width W and height H bytes, the pen at (PX, PY) for the line's top: anti-aliased coverage as
# it is, monochrome bits as 0 or 1.
W, H, PX, PY = 3 * size + 20, 2 * size + 20, size // 2 + 4, 4


def plane(code, bold, italic, smooth):
    data = numpy.zeros((H, W), numpy.uint8)
    index = face.get_char_index(code)
    face.load_glyph(index, NOHINT)
    slot = face.glyph
    strength = mulfix(face.units_per_EM, face.size.y_scale) // 24
    raised = 0
    if slot.format == freetype.FT_GLYPH_FORMAT_BITMAP:
        # A glyph of the face's own bitmaps: emboldened in the slot's copy by whole pixels, at least one
        # across, and raised by the rows it grew; it is not slanted.
        if bold:
            ys = strength & ~63
            raw.FT_GlyphSlot_Own_Bitmap(slot._FT_GlyphSlot)
            raw.FT_Bitmap_Embolden(freetype.get_handle(), ctypes.byref(slot._FT_GlyphSlot.contents.bitmap),
                                   ys or 64, ys)
            raised = ys // 64
    else:
        outline = ctypes.byref(slot.outline._FT_Outline)
        if bold:
            raw.FT_Outline_Embolden(outline, strength)
        if italic:
            raw.FT_Outline_Transform(outline, ctypes.byref(freetype.FT_Matrix(0x10000, 0x6000, 0, 0x10000)))
    slot.render(freetype.FT_RENDER_MODE_NORMAL if smooth else freetype.FT_RENDER_MODE_MONO)
    b = slot.bitmap
    if b.rows and b.width:
        rows = numpy.array(b.buffer, numpy.uint8).reshape(b.rows, b.pitch)
        if b.pixel_mode == freetype.FT_PIXEL_MODE_MONO:
            # Set bits are full coverage in an anti-aliased plane.
            glyph = numpy.unpackbits(rows, axis=1)[:, :b.width] * (255 if smooth else 1)
        elif smooth:
            glyph = rows[:, :b.width]
        else:
            # A face's own 8-bit glyph in a monochrome plane: a level of at least half is a set bit.
            glyph = (rows[:, :b.width] >= 128).astype(numpy.uint8)
        ox, oy = PX + slot.bitmap_left, PY + baseline - slot.bitmap_top - raised
        # The part of the glyph inside the plane; zero coverage leaves the plane alone.
        x0, y0 = max(0, -ox), max(0, -oy)
        x1, y1 = min(b.width, W - ox), min(b.rows, H - oy)
        if x1 > x0 and y1 > y0:
            part = glyph[y0:y1, x0:x1]
            target = data[oy + y0:oy + y1, ox + x0:ox + x1]
            target[part != 0] = part[part != 0]
    return zlib.crc32(data.tobytes())


for ch in text:
    print(" ".join("%08x" % plane(ord(ch), bold, italic, smooth)
                   for smooth in (True, False) for bold, italic in ((0, 0), (1, 0), (0, 1))))

pen = 0
codes = [ord(c) for c in text]
for i, c in enumerate(codes):
    pen += step(c, codes[i + 1] if i + 1 < len(codes) else None)
print("advance", pen)
print("kern", tdiv(tdiv(kern(codes[0], codes[1]) * 65536, upem) * charsize, 65536) if len(codes) > 1 else 0)
