#!/usr/bin/python3
# The frames at which beeps begin in raw float stereo PCM: a sample louder than the threshold after at least
# a tenth of a second of quiet. Usage: onsets.py file rate. Prints one frame index a line.
import sys

import numpy

samples = numpy.fromfile(sys.argv[1], dtype=numpy.float32)
rate = int(sys.argv[2])
left = numpy.abs(samples[0::2])
loud = numpy.flatnonzero(left > 0.1)
quiet = rate // 10
last = -quiet
for index in loud:
    if index - last >= quiet:
        print(int(index))
    last = index
