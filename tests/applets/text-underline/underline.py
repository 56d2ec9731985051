#!/usr/bin/python3
# The underline of the pictures the applet saved, against the fonts themselves: one bar, as wide as the run
# ("ab ab"), whose rows are where the font's post table puts its underline (fontTools) at the engine's size
# and baseline. Sizes, baselines and advances come from the independent oracles of the font engines' tests:
# fontoracle.py (the desktop engine's size fit from hhea and head, Pillow's advance) and ftoracle.py (the
# built-in engine's size, baseline and advance by freetype-py).
# underline.py SOURCE_DIR
import math
import os
import subprocess
import sys

from fontTools.ttLib import TTFont
from PIL import Image

source = sys.argv[1]
TEXT, SIZE = "ab ab", 40
DEJAVU = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans"], capture_output=True, text=True,
                        check=True).stdout
VERA = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf"


def oracle(script, *args):
    return subprocess.run(["/usr/bin/python3", os.path.join(source, script)] + [str(a) for a in args],
                          capture_output=True, text=True, check=True).stdout.split("\n")


def half_up(x):
    return math.floor(x + 0.5)


# ppem, baseline and the run's advance for each engine.
fit = oracle("tests/platform/desktop/fontoracle.py", "fit", DEJAVU, SIZE)[0].split()
native_ppem = float(fit[0])
native = (native_ppem, int(fit[2]),
          float(oracle("tests/platform/desktop/fontoracle.py", "length", DEJAVU, fit[0], TEXT)[0]))
lines = dict(l.split(" ", 1) for l in oracle("tests/draw/fonts/ftoracle.py", VERA, SIZE, TEXT) if " " in l
             and l.split(" ", 1)[0] in ("charsize", "baseline", "advance"))
inbuilt = (int(lines["charsize"]) - 1, int(lines["baseline"]), float(lines["advance"]))


def expected_rows(path, ppem, baseline):
    """The bar's first row from the line's top and its thickness: the post table's underline (its top edge
    and thickness), centred where FreeType centres it, at least one row below the baseline."""
    font = TTFont(path)
    position, thickness = font["post"].underlinePosition, font["post"].underlineThickness
    scale = ppem / font["head"].unitsPerEm
    rows = max(1, half_up(thickness * scale))
    centre = -(position - thickness // 2) * scale
    return baseline + max(1, half_up(centre - rows / 2)), rows


def bars(picture):
    """Rows holding a horizontal run of ink longer than any glyph's: {row: set of inked columns}."""
    image = Image.open(picture).convert("RGB")
    w, h = image.size
    pixels = image.load()
    found = {}
    for y in range(h):
        inked = {x for x in range(w) if pixels[x, y] == (255, 255, 255)}
        longest = run = 0
        for x in range(w):
            run = run + 1 if x in inked else 0
            longest = max(longest, run)
        if longest > 40:
            found[y] = inked
    return found


failed = False
for engine, path, (ppem, baseline, advance), tolerance in (("native", DEJAVU, native, 1),
                                                          ("inbuilt", VERA, inbuilt, 0)):
    top, rows = expected_rows(path, ppem, baseline)
    for kind, x0, y0 in (("textout", 4, 4), ("object", 0, 0), ("layer", 0, 0)):
        name = "%s-%s.bmp" % (kind, engine)
        found = bars(name)
        # The bar spans the run's advance: Pillow lays the desktop engine's line out within a pixel of it.
        widths = {len(columns) for columns in found.values()}
        width = half_up(advance)
        if len(widths) == 1 and abs(min(widths) - advance) <= tolerance:
            width = min(widths)
        want = {y0 + top + j: set(range(x0, x0 + width)) for j in range(rows)}
        if found == want:
            print(name, "one bar")
            continue
        failed = True
        print(name, "bar rows", sorted(found), "columns",
              [(min(c), max(c), len(c)) for c in found.values()], "expected rows", sorted(want),
              "columns", x0, x0 + width - 1)
sys.exit(1 if failed else 0)
