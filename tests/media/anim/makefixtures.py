#!/usr/bin/python3
"""Makes the fixtures of the anim tests: AVI files written by ffmpeg, variants derived from them, and the
reference pixels of every frame decoded by ffmpeg (raw frames) or Pillow (motion-JPEG frames); GIFs
written by Pillow and IFF ANIMs by the codec tests' generator.

Run from anywhere: /usr/bin/python3 makefixtures.py [OUTDIR]. The outputs are small and kept in data/."""
import io
import os
import struct
import subprocess
import sys

from PIL import Image

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data")
W, H, FRAMES = 32, 24, 3


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def chunks(data, start, end):
    """(id, payload offset, size) of the chunks between start and end, lists not entered."""
    out, pos = [], start
    while pos + 8 <= end:
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        out.append((cid, pos + 8, size))
        pos += 8 + size + (size & 1)
    return out


def split(path):
    """The header list bytes (LIST hdrl chunk), the movi chunks as (id, payload) and the idx1 entries."""
    d = open(path, "rb").read()
    top = chunks(d, 12, len(d))
    hdrl = movi = None
    index = []
    for cid, off, size in top:
        if cid == b"LIST" and d[off:off + 4] == b"hdrl":
            hdrl = d[off - 8:off + size]
        elif cid == b"LIST" and d[off:off + 4] == b"movi":
            movi = [(c, d[o:o + s]) for c, o, s in chunks(d, off + 4, off + size)]
        elif cid == b"idx1":
            index = [d[off + i:off + i + 16] for i in range(0, size, 16)]
    return d, hdrl, movi, index


def chunk(cid, payload):
    return cid + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) & 1 else b"")


def build(hdrl, movi, idx="movi", rec=False):
    """An AVI of the header list and movi chunks; idx1 offsets from the "movi" FOURCC ("movi"), absolute
    ("abs") or no idx1 (None); rec wraps every chunk in a "rec " list."""
    body, entries = b"", []
    movistart = 12 + len(hdrl) + 8  # file offset of the "movi" FOURCC
    pos = 4
    for cid, payload in movi:
        c = chunk(cid, payload)
        if rec:
            c = chunk(b"LIST", b"rec " + c)
            entries.append((cid, pos + 12, len(payload)))
        else:
            entries.append((cid, pos, len(payload)))
        body += c
        pos += len(c)
    out = hdrl + chunk(b"LIST", b"movi" + body)
    if idx:
        base = movistart if idx == "abs" else 0
        out += chunk(b"idx1", b"".join(struct.pack("<4sIII", c, 0x10, base + o, s) for c, o, s in entries))
    return b"RIFF" + struct.pack("<I", len(out) + 4) + b"AVI " + out


def strip_dht(jpeg):
    out, pos = bytearray(jpeg[:2]), 2
    while pos + 4 <= len(jpeg):
        marker = jpeg[pos + 1]
        if marker == 0xDA:
            break
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        if marker != 0xC4:
            out += jpeg[pos:pos + 2 + length]
        pos += 2 + length
    return bytes(out + jpeg[pos:])


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    raw, mj = os.path.join(OUT, "raw.avi"), os.path.join(OUT, "mjpeg.avi")
    src = ["-f", "lavfi", "-i", f"testsrc=size={W}x{H}:rate=5"]
    ffmpeg(*src, "-frames:v", str(FRAMES), "-c:v", "rawvideo", "-pix_fmt", "bgr24", raw)
    ffmpeg(*src, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-frames:v", str(FRAMES),
           "-t", "0.6", "-c:v", "mjpeg", "-huffman", "default", "-pix_fmt", "yuvj420p",
           "-c:a", "pcm_s16le", mj)
    # ffmpeg's own decode of the raw file, every frame as R, G, B bytes.
    ref = subprocess.run(["ffmpeg", "-v", "error", "-i", raw, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    write("raw.rgb", ref)
    # Rows of 90 bytes, which ffmpeg pads to 92 as DIB rows are.
    raw30 = os.path.join(OUT, "raw30.avi")
    ffmpeg("-f", "lavfi", "-i", f"testsrc=size=30x{H}:rate=5", "-frames:v", "2", "-c:v", "rawvideo",
           "-pix_fmt", "bgr24", raw30)
    write("raw30.rgb", subprocess.run(["ffmpeg", "-v", "error", "-i", raw30, "-f", "rawvideo", "-pix_fmt",
                                       "rgb24", "-"], check=True, capture_output=True).stdout)
    d, hdrl, movi, index = split(mj)
    frames = [p for c, p in movi if c == b"00dc"]
    write("mjpeg.rgb", b"".join(Image.open(io.BytesIO(f)).convert("RGB").tobytes() for f in frames))
    write("mjpeg_abs.avi", build(hdrl, movi, "abs"))
    write("mjpeg_noidx.avi", build(hdrl, movi, None))
    write("mjpeg_rec.avi", build(hdrl, movi, None, rec=True))
    write("mjpeg_recidx.avi", build(hdrl, movi, "movi", rec=True))
    write("mjpeg_nodht.avi", build(hdrl, [(c, strip_dht(p) if c == b"00dc" else p) for c, p in movi]))
    # Frames so small that their JPEG chunks are larger than a raw frame (8 x 8 x 3 = 192 bytes).
    mj8 = os.path.join(OUT, "mjpeg8.avi")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=8x8:rate=5", "-frames:v", "2", "-c:v", "mjpeg", "-huffman",
           "default", "-pix_fmt", "yuvj420p", mj8)
    _, _, movi8, _ = split(mj8)
    write("mjpeg8.rgb", b"".join(Image.open(io.BytesIO(p)).convert("RGB").tobytes()
                                 for c, p in movi8 if c == b"00dc"))
    # Crafted files that must fail cleanly.
    hl = bytearray(hdrl)
    avih = hl.find(b"avih") + 8
    struct.pack_into("<I", hl, avih + 24, 17)  # stream count
    write("streams17.avi", build(bytes(hl), movi))
    # 17 stream headers behind a stream count of 16.
    hl = bytearray(hdrl)
    struct.pack_into("<I", hl, avih + 24, 16)
    strl = hl[hl.find(b"strh") - 12 - 4:]
    extra = chunk(b"LIST", b"strl" + chunk(b"strh", b"auds" + bytes(52)))
    hl = hl + extra * 16
    struct.pack_into("<I", hl, 4, len(hl) - 8)
    del strl
    write("strh17.avi", build(bytes(hl), movi))
    # An idx1 whose video entries outnumber the frames (the header says one frame).
    hl = bytearray(hdrl)
    struct.pack_into("<I", hl, avih + 16, 1)
    write("longidx.avi", build(bytes(hl), movi))
    # Top-bit and oversized sizes: the first movi chunk claims 0xFFFFFFF0 bytes, and the avih size.
    big = bytearray(build(hdrl, movi, None))
    first = big.find(b"00dc", big.find(b"movi"))
    struct.pack_into("<I", big, first + 4, 0xFFFFFFF0)
    write("hugechunk.avi", bytes(big))
    big = bytearray(build(hdrl, movi))
    struct.pack_into("<I", big, big.find(b"hdrl") - 4, 0x80000000)
    write("hugelist.avi", bytes(big))
    # A frame size the frame buffer cannot hold (a 4 x 4 header in front of the 32 x 24 frames).
    hl = bytearray(hdrl)
    for at in (avih + 32, hl.find(b"strf") + 12):
        struct.pack_into("<ii", hl, at, 4, 4)
    write("smallframe.avi", build(bytes(hl), movi))
    # The raw frames stored bottom row first, as most writers do: a positive height, rows reversed.
    rd, rhdrl, rmovi, _ = split(raw)
    hl = bytearray(rhdrl)
    struct.pack_into("<i", hl, hl.find(b"strf") + 8 + 8, H)
    rows = lambda p: b"".join(p[y * W * 3:(y + 1) * W * 3] for y in reversed(range(H)))
    write("raw_bottomup.avi", build(bytes(hl), [(c, rows(p) if c == b"00dc" else p) for c, p in rmovi]))
    # A 16-bit DIB.
    rd, rhdrl, rmovi, _ = split(raw)
    hl = bytearray(rhdrl)
    struct.pack_into("<H", hl, hl.find(b"strf") + 8 + 14, 16)
    write("dib16.avi", build(bytes(hl), rmovi))
    # A raw frame chunk one byte short.
    write("rawshort.avi", build(rhdrl, [(c, p[:-1] if c == b"00dc" else p) for c, p in rmovi]))
    # A RIFF file of another form type.
    write("wave.avi", b"RIFF" + struct.pack("<I", 4 + 8 + 16) + b"WAVE" + chunk(b"fmt ", bytes(16)))


def other_formats():
    frames = [Image.new("P", (8, 6), i) for i in range(2)]
    for f in frames:
        f.putpalette([0, 0, 0, 255, 0, 0] + [0] * 762)
    frames[0].save(os.path.join(OUT, "one.gif"), duration=100)
    # A GIF of a screen and a colour table but no image at all.
    with open(os.path.join(OUT, "noimage.gif"), "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0xF1, 0, 0) + bytes([0, 0, 0, 255, 0, 0] * 2) + b";")
    # A two-frame GIF under a picture's extension: the first bytes decide, not the name.
    frames[0].save(os.path.join(OUT, "two.png"), format="GIF", save_all=True, append_images=frames[1:],
                   duration=[70, 130], loop=0, disposal=1)
    gen = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "graphics", "codecs",
                       "animgen.py")
    for n in (2, 3):
        subprocess.run(["/usr/bin/python3", gen, os.path.join(OUT, f"frames{n}.anim"), "5", "16", "8", "2",
                        str(n), "7"], check=True)


def pictures():
    strip = Image.new("RGB", (256, 32))
    for k in range(8):
        strip.paste((k * 30, 255 - k * 30, 7), (k * 32, 0, k * 32 + 32, 32))
    strip.save(os.path.join(OUT, "strip.png"))
    for width in (127, 128):
        Image.new("RGB", (width, 96), (1, 2, 3)).save(os.path.join(OUT, f"grid{width}.png"))


main()
other_formats()
pictures()
