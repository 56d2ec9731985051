#!/usr/bin/python3
"""Writes a one-frame GIF whose LZW data fills the code table and then goes on without a clear code
(a "deferred clear"): from then on the table is frozen and codes keep referring to it.

Usage: deferredclear.py OUT WIDTH HEIGHT SEED
"""
import random
import struct
import sys


class Bits:
    def __init__(self):
        self.data = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, code, size):
        self.acc |= code << self.n
        self.n += size
        while self.n >= 8:
            self.data.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def flush(self):
        if self.n:
            self.data.append(self.acc & 0xFF)
            self.acc = self.n = 0


def encode(pixels, mincode):
    clear, end = 1 << mincode, (1 << mincode) + 1
    nxt, size = clear + 2, mincode + 1
    limit = (1 << size) - 1
    table = {}
    bits = Bits()
    bits.put(clear, size)
    cur = pixels[0]
    full_seen = False
    for c in pixels[1:]:
        if (cur, c) in table:
            cur = table[(cur, c)]
            continue
        bits.put(cur, size)
        if nxt > limit:
            size += 1
            limit = 4096 if size == 12 else (1 << size) - 1
        if nxt < 4096:
            table[(cur, c)] = nxt
            nxt += 1
        else:
            full_seen = True  # no clear code: the table stays as it is
        cur = c
    bits.put(cur, size)
    if nxt > limit:
        size += 1
    bits.put(end, size)
    bits.flush()
    assert full_seen, "picture too small to fill the table"
    return bytes(bits.data)


def main():
    out, width, height, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(seed)
    # Runs of random length make longer strings than pure noise, so the frozen table gets used.
    pixels = []
    while len(pixels) < width * height:
        pixels += [rng.randrange(16)] * rng.choice((1, 1, 2, 3))
    pixels = pixels[:width * height]
    palette = bytes(rng.randrange(256) for _ in range(48))
    data = encode(pixels, 4)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    gif = (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF3, 0, 0) + palette +
           b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x04" + blocks + b"\x00\x3b")
    with open(out, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main()
