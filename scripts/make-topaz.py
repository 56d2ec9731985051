#!/usr/bin/python3
# Writes draw/fonts/topazglyphs.cpp: the built-in 8 x 8 glyph strip, 188 cells, from the "Clean" 8 x 8
# font of Debian's xfonts-base (clR8x8, read with Pillow's PCF reader). The source has codes 0 to 127
# only: the Latin-1 letters above take their base letter's glyph (lower-case ones with the accent drawn
# in the free top row), the other Latin-1 signs the glyph of a look-alike. Run once; the output is
# committed. Usage: scripts/make-topaz.py > draw/fonts/topazglyphs.cpp
import gzip
import sys
import unicodedata

from PIL import PcfFontFile

SOURCE = "/usr/share/fonts/X11/misc/clR8x8.pcf.gz"
font = PcfFontFile.PcfFontFile(gzip.open(SOURCE))


def rows(code):
    im = font.glyph[code][3]
    return [sum(0x80 >> x for x in range(8) if im.getpixel((x, y))) for y in range(8)]


LOOKALIKE = {
    0xA1: "!", 0xA2: "c", 0xA3: "L", 0xA4: "o", 0xA5: "Y", 0xA6: "|", 0xA7: "S", 0xA8: '"', 0xA9: "C",
    0xAA: "a", 0xAB: "<", 0xAC: "-", 0xAD: "-", 0xAE: "R", 0xAF: "-", 0xB0: "o", 0xB1: "+", 0xB2: "2",
    0xB3: "3", 0xB4: "'", 0xB5: "u", 0xB6: "P", 0xB7: ".", 0xB8: ",", 0xB9: "1", 0xBA: "o", 0xBB: ">",
    0xBC: "4", 0xBD: "2", 0xBE: "3", 0xBF: "?", 0xC6: "E", 0xD0: "D", 0xD7: "x", 0xD8: "O", 0xDE: "P",
    0xDF: "B", 0xE6: "e", 0xF0: "d", 0xF7: ":", 0xF8: "o", 0xFE: "p",
}
# Accent marks in the top row.
ACCENT = {"\u0300": 0x10, "\u0301": 0x08, "\u0302": 0x14, "\u0303": 0x2A, "\u0308": 0x24, "\u030a": 0x18,
          "\u0327": 0}


def latin1(code):
    if code in LOOKALIKE:
        return rows(ord(LOOKALIKE[code]))
    parts = unicodedata.normalize("NFD", chr(code))
    base = rows(ord(parts[0]))
    if len(parts) > 1 and base[0] == 0 and base[1] == 0:
        base[0] = ACCENT.get(parts[1], 0)
    return base


BOX = [0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00]  # codes without a glyph of their own
cells = [rows(c) for c in range(32, 128)]
cells.append(BOX)                                           # 96: codes 128 to 159
cells += [latin1(c) for c in range(161, 242)]               # 97 to 177
cells += [latin1(244), latin1(247)]                         # 178, 179
cells += [latin1(c) for c in range(249, 256)]               # 180 to 186
cells.append(BOX)                                           # 187: codes below 32
assert len(cells) == 188

NOTICE = """\
// The built-in topaz glyph strip, written by scripts/make-topaz.py from the "Clean" 8 x 8 font of
// xfonts-base: Copyright 1989 Dale Schumacher. Permission to use, copy, modify, and distribute this
// software and its documentation for any purpose and without fee is hereby granted, provided that the
// above copyright notice appear in all copies and that both that copyright notice and this permission
// notice appear in supporting documentation, and that the name of Dale Schumacher not be used in
// advertising or publicity pertaining to distribution of the software without specific, written prior
// permission. Dale Schumacher makes no representations about the suitability of this software for any
// purpose. It is provided "as is" without express or implied warranty.
#include "draw/fonts/bitmapfont.h"

namespace qv {

// 8 rows of 188 bytes; byte c of a row is cell c.
// clang-format off
const uint8_t TopazStrip[188 * 8] = {
"""
out = sys.stdout
out.write(NOTICE)
for y in range(8):
    line = [cells[c][y] for c in range(188)]
    for i in range(0, 188, 16):
        out.write("    " + " ".join("0x%02X," % b for b in line[i:i + 16]) + "\n")
out.write("};\n// clang-format on\n\n}  // namespace qv\n")
