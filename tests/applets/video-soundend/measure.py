#!/usr/bin/python3
"""Measures the device stream SDL's disk driver wrote (32-bit float stereo at 48000 Hz) with numpy: the
stretch that is not silent must be the video's whole sound, between the two lengths given (ms)."""
import sys

import numpy

RATE = 48000
frames = numpy.fromfile(sys.argv[1], dtype="<f4").reshape(-1, 2)
shortest, longest = float(sys.argv[2]), float(sys.argv[3])
sounding = numpy.nonzero(numpy.abs(frames[:, 0]) > 1e-3)[0]
if len(sounding) == 0:
    sys.exit("nothing was heard")
milliseconds = (sounding[-1] - sounding[0] + 1) * 1000 / RATE
print("heard", "the whole sound" if shortest <= milliseconds <= longest else f"{milliseconds:.0f} ms")
