#!/usr/bin/python3
"""Writes small four-voice "M.K." modules for the module player's tests.

As a program: makemodule.py OUTDIR writes every case below as OUTDIR/<name>.mod.
As a module: module() builds one from patterns and samples; the oracle tests build their own.
"""
import math
import os
import struct
import sys

RESTART = 127
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def note(period=0, sample=0, effect=0, param=0):
    return (period, sample, effect, param)


def sample(data=b"", volume=64, finetune=0, loopstart=0, looplength=1, words=None):
    """loopstart and looplength in words; words overrides the length written in the header."""
    return {"data": bytes(data), "volume": volume, "finetune": finetune,
            "loopstart": loopstart, "looplength": looplength,
            "words": len(data) // 2 if words is None else words}


def sine_cycle(n=32, amplitude=100):
    return bytes((round(amplitude * math.sin(2 * math.pi * i / n)) & 0xFF) for i in range(n))


def looped(data, volume=64, finetune=0):
    return sample(data, volume=volume, finetune=finetune, loopstart=0, looplength=len(data) // 2)


def module(patterns, samples=(), order=None, songlength=None, title=b"test"):
    """patterns: list of {(row, voice): note(...)}; order defaults to 0, 1, 2, ... one per pattern."""
    if order is None:
        order = list(range(len(patterns)))
    if songlength is None:
        songlength = len(order)
    out = bytearray(title[:20].ljust(20, b"\0"))
    samples = list(samples) + [sample()] * (31 - len(samples))
    for i, s in enumerate(samples):
        out += (b"s%d" % (i + 1)).ljust(22, b"\0")
        out += struct.pack(">HBBHH", s["words"], s["finetune"] & 15, s["volume"], s["loopstart"],
                           s["looplength"])
    out += bytes([songlength & 0xFF, RESTART])
    out += bytes(list(order) + [0] * (128 - len(order)))
    out += b"M.K."
    count = max(list(order) + [0] * (128 - len(order))) + 1
    for p in range(count):
        rows = patterns[p] if p < len(patterns) else {}
        for row in range(64):
            for voice in range(4):
                period, smp, effect, param = rows.get((row, voice), note())
                out += bytes([(smp & 0xF0) | (period >> 8 & 0x0F), period & 0xFF,
                              (smp & 0x0F) << 4 | (effect & 0x0F), param & 0xFF])
    for s in samples:
        out += s["data"]
    return bytes(out)


def ramp(n):
    return bytes(i & 0x7F for i in range(n))


def dc(n, value=64):
    return bytes([value]) * n


F, A, B, C, D, E = 0xF, 0xA, 0xB, 0xC, 0xD, 0xE

CASES = {
    # The order table names pattern 5 (and 6) while only two positions are played.
    "order5": lambda: module([{}], order=[0, 5], songlength=1),
    "order6": lambda: module([{}], order=[0, 6], songlength=1),
    # A zero-length sample stops at once; a one-word loop does not loop.
    "shortsamples": lambda: module(
        [{(0, 0): note(428, 1), (0, 1): note(428, 2)}],
        [sample(b""), sample(ramp(200), loopstart=10, looplength=1)]),
    # Volume slide up 1 (A10) on voice 0, period slide up 4 (204) on voice 1, arpeggio 037 on voice 2.
    "slides": lambda: module(
        [{(0, 0): note(428, 1, A, 0x10), (0, 1): note(428, 1, 2, 4), (0, 2): note(428, 1, 0, 0x37)}],
        [looped(ramp(4000), volume=32)]),
    # A note without sample number: C and 0 re-select the last sample without a volume reset, 1 keeps the
    # current sample. Sample 1 loops long enough that its pending switch does not happen in these rows.
    "reselect": lambda: module(
        [{(0, 0): note(428, 1, C, 16), (1, 0): note(214, 0, 0, 0),
          (0, 1): note(428, 1), (1, 1): note(0, 2), (2, 1): note(214, 0, C, 20),
          (0, 2): note(428, 1), (1, 2): note(0, 2), (2, 2): note(214, 0, 1, 1)}],
        [looped(ramp(20000), volume=40), looped(ramp(2000), volume=50)]),
    # Constant samples on voices 1 and 2 only, and on voices 0 and 3 only.
    "pan12": lambda: module([{(0, 1): note(428, 1), (0, 2): note(428, 1)}], [looped(dc(1000))]),
    "pan03": lambda: module([{(0, 0): note(428, 1), (0, 3): note(428, 1)}], [looped(dc(1000))]),
    # A tone near 16 kHz with the low-pass filter on (E00) for rows 0..7, off (E01) from row 8.
    "filter": lambda: module([{(0, 1): note(113, 1, E, 0x00), (8, 1): note(0, 0, E, 0x01)}],
                             [looped(bytes([100, 156]) * 50)]),
    # Speed 1; both patterns break at once: positions 0, 1, then 0 again.
    "songend": lambda: module([{(0, 0): note(0, 0, F, 1), (0, 1): note(0, 0, D, 0)},
                               {(0, 1): note(0, 0, D, 0)}]),
    # Crafted: song length 255 with a 128-entry order table.
    "songlength255": lambda: module([{(0, 0): note(428, 1, F, 1), (0, 1): note(0, 0, D, 0)}],
                                    [looped(ramp(100))], order=[0] * 128, songlength=255),
    # B to positions past the song and past the order table, D past the last row: rows 0, 1, 5 of
    # position 0, row 0 of position 1, then position 0 again.
    "jumppast": lambda: module([{(0, 0): note(428, 1, F, 1), (1, 1): note(0, 0, B, 200),
                                 (1, 2): note(0, 0, D, 0x05), (5, 1): note(0, 0, B, 1)},
                                {(0, 1): note(0, 0, B, 255), (0, 2): note(0, 0, D, 0x99)}],
                               [looped(ramp(100))], order=[0, 1], songlength=2),
    # The header promises more than the file holds: sample 2 and its loop run past the end.
    "looppast": lambda: module([{(0, 0): note(113, 1), (0, 1): note(113, 2), (0, 2): note(113, 3)}],
                               [looped(ramp(64)), sample(ramp(100), words=5000, loopstart=40, looplength=4000),
                                sample(b"", words=100, loopstart=0, looplength=100)]),
    # 9xx past the end of a one-shot (voice 0) and of a looping sample (voice 1).
    "offsetpast": lambda: module([{(0, 0): note(428, 1, 9, 0xFF), (0, 1): note(428, 2, 9, 0x02)}],
                                 [sample(ramp(300)), sample(ramp(300), loopstart=50, looplength=50)]),
    # Funk on a sample whose loop is two bytes at the very end of the file.
    "funk2": lambda: module([{(0, 0): note(113, 1, E, 0xFF), (1, 0): note(113, 1, E, 0xFF),
                              (0, 1): note(0, 0, F, 1)}],
                            [sample(ramp(20), loopstart=9, looplength=1)]),
    # Sample numbers above 31, with and without a period.
    "samplenumbers": lambda: module([{(0, 0): note(428, 0xF1), (1, 0): note(0, 0x20),
                                      (2, 0): note(428, 0, C, 0), (0, 1): note(428, 0x40, 9, 1)}],
                                    [looped(ramp(100))]),
    # Fine slides down below period 1 and up without a bound: speed 1, E1F/E2F on every row.
    "fineslides": lambda: module([{**{(r, 0): note(113 if r == 0 else 0, 1 if r == 0 else 0, E, 0x1F)
                                      for r in range(64)},
                                   **{(r, 1): note(856 if r == 0 else 0, 1 if r == 0 else 0, E, 0x2F)
                                      for r in range(64)},
                                   (0, 2): note(0, 0, F, 1)}],
                                 [looped(ramp(100))]),
}


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, build in CASES.items():
        with open(os.path.join(outdir, name + ".mod"), "wb") as f:
            f.write(build())


if __name__ == "__main__":
    main()
