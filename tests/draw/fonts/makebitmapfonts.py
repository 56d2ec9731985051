#!/usr/bin/python3
# Writes bitmap fonts in the disk-font layout into a folder: contents files (".font") and size files (a
# single-hunk loader file whose pointers address file offset p + 32). Usage: makebitmapfonts.py DIR
import os
import struct
import sys

out = sys.argv[1]


def contents(name, entries, fid=0x0F00):
    data = struct.pack(">Hh", fid, len(entries))
    for path, ysize in entries:
        data += path.encode().ljust(256, b"\0")[:256] + struct.pack(">hBB", ysize, 0, 0)
    with open(os.path.join(out, name + ".font"), "wb") as f:
        f.write(data)


def sizefile(path, ysize, xsize, baseline, lo, hi, modulo, strip, locs, space=None, kern=None, flags=0,
             style=0, colour=None):
    """colour: (depth, pick, palette list of 0x0RGB, planes list of bytes)."""
    header = bytearray(186 if colour else 142)
    struct.pack_into(">H", header, 50, 0x0F80)
    body = bytearray()

    def place(blob):
        at = len(header) + len(body)
        body.extend(blob)
        return at - 32

    strip_p = place(strip) if strip else 0
    loc_p = place(b"".join(struct.pack(">HH", o, w) for o, w in locs))
    space_p = place(b"".join(struct.pack(">h", v) for v in space)) if space else 0
    kern_p = place(b"".join(struct.pack(">h", v) for v in kern)) if kern else 0
    struct.pack_into(">hBBhhhhBBIhIII", header, 110, ysize, style, flags, xsize, baseline, 1, 0, lo, hi,
                     strip_p, modulo, loc_p, space_p, kern_p)
    if colour:
        depth, pick, palette, planes = colour
        table_p = place(b"".join(struct.pack(">H", c) for c in palette))
        record_p = place(struct.pack(">hhI", 0, len(palette), table_p))
        header[144] = depth
        header[148] = pick
        struct.pack_into(">I", header, 150, record_p)
        for i, plane in enumerate(planes):
            struct.pack_into(">I", header, 154 + 4 * i, place(plane))
    os.makedirs(os.path.dirname(os.path.join(out, path)), exist_ok=True)
    with open(os.path.join(out, path), "wb") as f:
        f.write(bytes(header) + bytes(body))


# A proportional font of A and B, 2 bytes a row, 4 rows. A: 3 pixels at bit 0, kern -1, space 5.
strip = bytes([0xE0, 0x00, 0xA0, 0x00, 0xE0, 0x00, 0xA0, 0x00])
locs = [(0, 3), (8, 2), (0, 1)]
contents("prop", [("prop/3", 3), ("::incomplete", 4), ("prop/4", 4)])
sizefile("prop/4", 4, 6, 3, 65, 66, 2, strip, locs, space=[5, 4, 6], kern=[-1, 0, 0], flags=0x20)

# Outline fonts are not bitmap fonts; sizes 8, 11 and 13 do not give 12.
contents("outline", [("outline/8", 8)], fid=0x0F03)
contents("multi", [("multi/8", 8), ("multi/11", 11), ("multi/13", 13)])

# A colour font of depth 2 with only plane 1 picked: the one plane is read from the first pointer and
# gives colour index 1. Colour 0 of the file is white, index 1 red.
plane = bytes([0xF0, 0x00, 0x90, 0x00])
contents("colour", [("colour/2", 2)])
sizefile("colour/2", 2, 4, 1, 65, 65, 2, None, [(0, 4), (0, 4)], style=0x40,
         colour=(2, 0x02, [0x0FFF, 0x0F00, 0x00F0], [plane, bytes(4)]))

# Broken size files: a location past the strip, a modulo of 0, a strip pointer past the end.
contents("badloc", [("bad/loc", 4)])
sizefile("bad/loc", 4, 6, 3, 65, 65, 2, strip, [(10, 8), (0, 1)])
contents("badmod", [("bad/mod", 4)])
sizefile("bad/mod", 4, 6, 3, 65, 65, 0, strip, [(0, 1), (0, 1)])
# A colour font whose planes are all absent, with a strip of 16384 x 16384 bytes the file cannot hold.
contents("hugecolour", [("bad/huge", 2)])
sizefile("bad/huge", 16384, 4, 1, 65, 65, 16384, None, [(0, 4), (0, 4)], style=0x40,
         colour=(2, 0x03, [0x0FFF], []))
