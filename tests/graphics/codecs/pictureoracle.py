#!/usr/bin/python3
"""Pillow as the picture tests' oracle: decodes pictures and makes JPEG fixtures.

Usage:
  pictureoracle.py decode IN OUT [transpose]   OUT = "W H\\n" + 4 bytes a pixel: RGBA, or for a CMYK JPEG
                                               the samples as Pillow reports them; transpose applies the
                                               EXIF orientation
  pictureoracle.py jpeg OUT W H ORIENT KIND    a JPEG of a fixed busy picture, quality 90; ORIENT 0 writes no
                                               EXIF block; KIND rgb, grey, progressive, cmyk or cmyk-noadobe
                                               (cmyk without its APP14 marker)
"""
import sys

from PIL import Image, ImageOps


def write(out, im):
    with open(out, "wb") as f:
        f.write(b"%d %d\n" % im.size)
        f.write((im if im.mode == "CMYK" else im.convert("RGBA")).tobytes())


def busy(w, h):
    """Gradients with a few sharp edges: every orientation and every channel can be told apart."""
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255) // max(w - 1, 1), (y * 255) // max(h - 1, 1),
                        255 if (x < w // 3 and y < h // 2) else (x * y * 7) % 256)
    return im


def strip_app14(data):
    out, i = bytearray(data[:2]), 2
    while i + 4 <= len(data) and data[i] == 0xFF and data[i + 1] not in (0xDA,):
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if data[i + 1] != 0xEE:
            out += data[i:i + 2 + length]
        i += 2 + length
    return bytes(out + data[i:])


def make_jpeg(out, w, h, orient, kind):
    im = busy(w, h)
    args = {"quality": 90}
    if orient:
        exif = Image.Exif()
        exif[0x0112] = orient
        args["exif"] = exif.tobytes()
    if kind == "grey":
        im = im.convert("L")
    if kind == "progressive":
        args["progressive"] = True
    if kind.startswith("cmyk"):
        im = im.convert("CMYK")
    im.save(out, "JPEG", **args)
    if kind == "cmyk-noadobe":
        with open(out, "rb") as f:
            data = strip_app14(f.read())
        with open(out, "wb") as f:
            f.write(data)


def main():
    cmd = sys.argv[1]
    if cmd == "decode":
        im = Image.open(sys.argv[2])
        if len(sys.argv) > 4 and sys.argv[4] == "transpose":
            im = ImageOps.exif_transpose(im)
        write(sys.argv[3], im)
    elif cmd == "jpeg":
        make_jpeg(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
