#!/usr/bin/python3
"""Measures the device stream SDL's disk driver wrote (32-bit float stereo at 48000 Hz) with sox: the
stretch that is not silent, its frequency and the peaks of both sides."""
import subprocess
import sys

import numpy

RATE = 48000
frames = numpy.fromfile(sys.argv[1], dtype="<f4").reshape(-1, 2)
sounding = numpy.nonzero(numpy.abs(frames[:, 0]) > 1e-3)[0]
if len(sounding) == 0:
    sys.exit("nothing was heard")
start, count = int(sounding[0]), int(sounding[-1] - sounding[0] + 1)


def stat(channel):
    run = subprocess.run(["sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "2", "-r", str(RATE),
                          sys.argv[1], "-n", "trim", f"{start}s", f"{count}s", "remix", str(channel), "stat"],
                         capture_output=True, text=True, check=True)
    values = {}
    for line in run.stderr.splitlines():
        name, _, value = line.partition(":")
        values[name.strip()] = value.strip()
    return values


left, right = stat(1), stat(2)
milliseconds = count * 1000 / RATE
print("duration", "300 ms" if abs(milliseconds - 300) <= 10 else f"{milliseconds:.0f} ms")
frequency = float(left["Rough   frequency"])
print("left frequency", "1000 Hz" if abs(frequency - 1000) <= 30 else f"{frequency:.0f} Hz")
print("left peak", f"{float(left['Maximum amplitude']):.1f}")
print("right peak", f"{float(right['Maximum amplitude']):.2f}")
