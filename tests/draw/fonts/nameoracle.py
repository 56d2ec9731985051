#!/usr/bin/python3
# Oracles of font discovery. Usage:
#   nameoracle.py names FILE [INDEX]    family and style of the file (or of a collection's face INDEX)
#                                       as fontTools reads its name records, with discovery's filter
#                                       (English records of platform 3, language 0 of platform 1, any
#                                       of the others; later records win until both are found); one
#                                       line "family|style"
#   nameoracle.py ttc OUT FILE...       writes a collection of the files' faces
#   nameoracle.py ft FILE               "family|style" as freetype-py opens the file
import sys

cmd = sys.argv[1]
if cmd == "names":
    from fontTools.ttLib import TTCollection, TTFont
    path = sys.argv[2]
    if len(sys.argv) > 3:
        font = TTCollection(path).fonts[int(sys.argv[3])]
    else:
        font = TTFont(path)
    english = {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09, 0x4009}
    got = {1: "", 2: ""}
    for rec in font["name"].names:
        if got[1] and got[2]:
            break
        if rec.nameID not in (1, 2):
            continue
        if rec.platformID == 3 and rec.langID not in english:
            continue
        if rec.platformID == 1 and rec.langID != 0:
            continue
        got[rec.nameID] = bytes(b for b in rec.string if b).decode("latin-1")
    print("%s|%s" % (got[1], got[2]))
elif cmd == "ttc":
    from fontTools.ttLib import TTCollection, TTFont
    c = TTCollection()
    c.fonts = [TTFont(p) for p in sys.argv[3:]]
    c.save(sys.argv[2])
elif cmd == "ft":
    import freetype
    face = freetype.Face(sys.argv[2])
    print("%s|%s" % (face.family_name.decode(), face.style_name.decode()))
