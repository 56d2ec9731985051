#!/usr/bin/python3
"""Makes the CDXL fixtures of the video tests and their reference pixels.

Each fixture has random bit-planes and a random 12-bit palette (fixed seeds). Its reference NAME.rgb holds
every frame as 24-bit R, G, B rows: decoded by ffmpeg where it reads the file (palette pictures), else
computed here with numpy from the format's rules (HAM pictures, which ffmpeg expands differently).

Run from anywhere: /usr/bin/python3 makecdxl.py [OUTDIR]. The outputs are small and kept in data/."""
import os
import struct
import subprocess
import sys

import numpy as np

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data")


def chunk(w, h, planes, palette, bits, sound, size, ham, number, previous):
    """One chunk: header, palette words, bit-planes (plane after plane), sound, zero padding to size."""
    body = struct.pack(">%dH" % len(palette), *palette) + bits.tobytes() + sound
    header = struct.pack(">BBIIIHHBBHH8x", 1, 1 if ham else 0, size, previous, number, w, h, 0, planes,
                         2 * len(palette), len(sound))
    assert len(header) == 32 and 32 + len(body) <= size
    return header + body + bytes(size - 32 - len(body))


def chunky(bits, w, h, planes):
    """Pixel values from plane-after-plane bit-planes (bit 7 leftmost, plane k = bit k)."""
    rowbytes = (w + 15) // 16 * 2
    p = np.unpackbits(bits.reshape(planes, h, rowbytes), axis=2)[:, :, :w].astype(np.uint32)
    return sum(p[k] << k for k in range(planes))


def expand(palette):
    """12-bit words 0x0RGB to (R, G, B) rows, every 4-bit component c becoming c x 17."""
    p = np.array(palette, dtype=np.uint32)
    return np.stack([(p >> 8) & 15, (p >> 4) & 15, p & 15], axis=1) * 17


def ham(values, rgbpalette, shift):
    """Hold-and-modify: a code loads a palette entry or sets one component to its data bits << (8 - shift);
    every row starts black."""
    h, w = values.shape
    out = np.zeros((h, w, 3), dtype=np.uint32)
    for y in range(h):
        c = [0, 0, 0]
        for x in range(w):
            v = int(values[y, x])
            data, kind = (v & ((1 << shift) - 1)) << (8 - shift), v >> shift
            if kind == 0:
                c = list(rgbpalette[v & ((1 << shift) - 1)])
            elif kind == 1:
                c[2] = data
            elif kind == 2:
                c[0] = data
            elif kind == 3:
                c[1] = data
            out[y, x] = c
    return out


def make(name, w, h, planes, frames, size, ham_mode=False, soundbytes=0, palettewords=None, oracle="ffmpeg"):
    rng = np.random.default_rng(sum(map(ord, name)))
    rowbytes = (w + 15) // 16 * 2
    count = palettewords if palettewords is not None else (16 if ham_mode and planes <= 6 else
                                                           64 if ham_mode else 1 << planes)
    data, refs, previous = b"", [], 0
    for n in range(frames):
        palette = [int(v) for v in rng.integers(0, 0x1000, count)]
        bits = rng.integers(0, 256, planes * h * rowbytes, dtype=np.uint8)
        sound = bytes([0x80, 0x7F, 0x00, 0x01] + [int(v) for v in rng.integers(0, 256, soundbytes - 4)]) \
            if soundbytes else b""
        data += chunk(w, h, planes, palette, bits, sound, size, ham_mode, n + 1, previous)
        previous = size
        values = chunky(bits, w, h, planes)
        full = np.zeros((256, 3), dtype=np.uint32)
        full[:min(count, 256)] = expand(palette[:256])
        rgb = ham(values, full, 4 if planes <= 6 else 6) if ham_mode else full[values]
        refs.append(rgb.astype(np.uint8).tobytes())
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(data)
    if oracle == "ffmpeg":
        raw = subprocess.run(["ffmpeg", "-v", "error", "-f", "cdxl", "-i", path, "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
        assert raw[:len(refs[0])] == refs[0], name + ": ffmpeg and the format's rules disagree"
        assert len(raw) == len(b"".join(refs)), name
        refs = [raw]
    with open(path + ".rgb", "wb") as f:
        f.write(b"".join(refs))


os.makedirs(OUT, exist_ok=True)
for planes in range(1, 9):
    make("pal%d.cdxl" % planes, 20, 6, planes, 2, 1024 if planes < 8 else 1500)
make("ham6.cdxl", 20, 6, 6, 2, 1024, ham_mode=True, oracle="numpy")
make("ham8.cdxl", 20, 6, 8, 2, 1024, ham_mode=True, oracle="numpy")
make("sound.cdxl", 20, 6, 4, 3, 12800, soundbytes=1066)
make("big.cdxl", 20, 6, 2, 2, 40001, soundbytes=512)
# A palette of 300 words: the reader keeps 256 entries and skips the rest.
make("widepal.cdxl", 20, 6, 8, 2, 2000, palettewords=300, oracle="numpy")
make("oddsound.cdxl", 20, 6, 1, 3, 1024, soundbytes=101)
