#!/usr/bin/python3
"""The module player beside an independent player, openmpt123, on modules from makemodule.py.

1. Song length: for modules that change speed and tempo and jump (F, B, D, E6x, EEx), the frames our player
   renders until it reads the first row again after the song wrapped equal openmpt123's "Duration" within
   two ticks (our first row is read one tick in).
2. Pitch: a held note's frequency relative to period 428, finetune 0 equals the same ratio in openmpt123's
   rendering within 0.1%. Ratios, because openmpt clocks periods at a slightly different rate; the sum of
   both channels, because it pans more softly than our fixed sides.

usage: oracle_test.py MODRENDER
"""
import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemodule import B, D, E, F, PERIODS, looped, module, note, sine_cycle  # noqa: E402

RATE = 48000
TICK_FRAMES = 960  # one tick at tempo 125
failures = []


def check(ok, message):
    print(("ok      " if ok else "FAILED  ") + message)
    if not ok:
        failures.append(message)


def openmpt_duration(path):
    out = subprocess.run(["openmpt123", "--info", "--subsong", "0", path], capture_output=True, text=True, check=True).stdout
    m = re.search(r"Duration\.*: (\d+):(\d+\.\d+)", out)
    return int(m.group(1)) * 60 + float(m.group(2))


def our_loop_frames(modrender, path):
    return int(subprocess.run([modrender, path, "--loop"], capture_output=True, text=True,
                              check=True).stdout)


def tone(rows):
    """A note on voice 0 at row 0 plus the rows given. F7D (tempo 125, no change) is there because
    openmpt123 takes a module that uses no effect of the later trackers for an older one and then breaks
    every D to row 0."""
    return {(0, 0): note(428, 1), (0, 3): note(0, 0, F, 125), **rows}


DURATION_CASES = {
    "speed and tempo": [tone({(0, 1): note(0, 0, F, 3), (10, 1): note(0, 0, F, 0x50),
                              (20, 1): note(0, 0, F, 0x8C), (40, 1): note(0, 0, F, 0x1F)}),
                        {(0, 1): note(0, 0, F, 0x06), (5, 1): note(0, 0, F, 0xFF)}],
    "breaks and jumps": [tone({(8, 1): note(0, 0, D, 0x16)}),
                         {(20, 1): note(0, 0, B, 3)},
                         {(3, 1): note(0, 0, F, 1)},
                         {(30, 1): note(0, 0, D, 0x00)}],
    "pattern loop and delay": [tone({(4, 1): note(0, 0, E, 0x60), (8, 1): note(0, 0, E, 0x63),
                                     (40, 1): note(0, 0, E, 0xE3), (50, 1): note(0, 0, E, 0xE1),
                                     (50, 2): note(0, 0, F, 2)})],
}

# (period, finetune) pairs; finetune 8..15 are -8..-1. openmpt123 derives the higher octaves by halving
# the lowest one (113 becomes 453 / 4 = 113.25), where the standard table rounds each entry: the cases
# keep to entries where both agree.
PITCH_CASES = [(856, 0), (214, 0), (120, 0), (127, 0), (428, 3), (428, 7), (428, 8), (428, 15),
               (508, 5), (160, 12), (570, 1)]


def peak_frequency(stereo, rate):
    """Frequency of the strongest component of the sum of both channels, interpolated between bins."""
    x = stereo.astype(numpy.float64).sum(axis=1)
    x = x - x.mean()
    spectrum = numpy.abs(numpy.fft.rfft(x * numpy.hanning(len(x))))
    k = int(numpy.argmax(spectrum[1:])) + 1
    a, b, c = numpy.log(spectrum[k - 1:k + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * rate / len(x)


def pitch_module(period, finetune):
    # Speed 31 at tempo 32: the one note holds for the whole rendering.
    rows = {(0, 0): note(period, 1), (0, 1): note(0, 0, F, 31), (0, 2): note(0, 0, F, 32)}
    return module([rows], [looped(sine_cycle(32), finetune=finetune)])


def main():
    modrender = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        for name, patterns in DURATION_CASES.items():
            path = os.path.join(tmp, "duration.mod")
            with open(path, "wb") as f:
                f.write(module(patterns, [looped(sine_cycle(32))]))
            theirs = openmpt_duration(path) * RATE
            ours = our_loop_frames(modrender, path)
            check(ours > 0 and abs(ours - theirs) <= 2 * TICK_FRAMES,
                  f"duration, {name}: ours {ours} frames, openmpt123 {theirs:.0f}")

        seconds = 10
        freqs = {}
        for period, finetune in [(428, 0)] + PITCH_CASES:
            path = os.path.join(tmp, f"p{period}f{finetune}.mod")
            with open(path, "wb") as f:
                f.write(pitch_module(period, finetune))
            raw = path + ".raw"
            subprocess.run([modrender, path, str(seconds), raw], check=True)
            ours = numpy.fromfile(raw, dtype="<i2").reshape(-1, 2)
            subprocess.run(["openmpt123", "--quiet", "--render", "--filter", "1", "--ramping", "0",
                            "--samplerate", str(RATE), "--ctl", "render.resampler.emulate_amiga=0",
                            "--end-time", str(seconds), "--no-float", "--force", "--output-type", "wav", path],
                           check=True, capture_output=True)
            with wave.open(path + ".wav") as w:
                theirs = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
            freqs[(period, finetune)] = (peak_frequency(ours, RATE), peak_frequency(theirs, RATE))

        base_ours, base_theirs = freqs[(428, 0)]
        for case in PITCH_CASES:
            ours, theirs = freqs[case]
            r_ours, r_theirs = ours / base_ours, theirs / base_theirs
            check(abs(r_ours / r_theirs - 1) <= 0.001,
                  f"pitch, period {case[0]} finetune {case[1]}: ratio ours {r_ours:.5f}, "
                  f"openmpt123 {r_theirs:.5f} ({ours:.2f} Hz, {theirs:.2f} Hz)")

    print(f"{len(DURATION_CASES) + len(PITCH_CASES) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
