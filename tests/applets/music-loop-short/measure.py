#!/usr/bin/python3
"""Measures the device stream SDL's disk driver wrote (32-bit float stereo at 48000 Hz) against the music
file as ffprobe and ffmpeg read it: the stretch that is not silent must last the passes asked for, each
as long as what decodes of the file (or its stated length, if that is shorter), without a gap inside."""
import subprocess
import sys

import numpy

RATE = 48000
PASSES = 2
out, music = sys.argv[1], sys.argv[2]


def run(*command):
    return subprocess.run(command, capture_output=True, check=True).stdout


rate, stated = (int(v) for v in run("ffprobe", "-v", "error", "-show_entries",
                                     "stream=sample_rate,duration_ts", "-of", "csv=p=0",
                                     music).decode().strip().split(","))
decoded = len(run("ffmpeg", "-v", "error", "-i", music, "-f", "s16le", "-ac", "1", "-")) // 2
pass_ms = min(stated, decoded) * 1000 / rate

frames = numpy.fromfile(out, dtype="<f4").reshape(-1, 2)
loud = numpy.abs(frames[:, 0]) > 1e-3
sounding = numpy.nonzero(loud)[0]
if len(sounding) == 0:
    sys.exit("nothing was heard")
start, end = int(sounding[0]), int(sounding[-1]) + 1
milliseconds = (end - start) * 1000 / RATE
if abs(milliseconds - PASSES * pass_ms) <= 15:
    print("duration", PASSES, "passes")
else:
    print("duration", f"{milliseconds:.0f} ms, a pass {pass_ms:.0f} ms")
# The longest quiet run inside the stretch: a sine at half amplitude crosses zero in a sample or two.
quiet = numpy.diff(numpy.nonzero(loud[start:end])[0]).max(initial=1) - 1
print("gap", "none" if quiet * 1000 / RATE < 1 else f"{quiet * 1000 / RATE:.0f} ms")
stat = subprocess.run(["sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "2", "-r", str(RATE),
                       out, "-n", "trim", f"{start}s", f"{end - start}s", "remix", "1", "stat"],
                      capture_output=True, text=True, check=True).stderr
frequency = float(stat.split("Rough   frequency:")[1].split()[0])
print("frequency", "440 Hz" if abs(frequency - 440) <= 20 else f"{frequency:.0f} Hz")
