#!/usr/bin/python3
"""Names the tone heard in each stretch of a recording: the oracle of the video sound tests.

Usage: tones.py FILE RATE F1 F2 ...  FILE holds signed 16-bit little-endian mono samples at RATE. The file
is cut into windows of 256 samples; for every window loud enough to hear (RMS above 1 % of full scale) the
script prints which of the given frequencies is strongest in it (Hann window, Fourier projection), one
number per window on one line. Silent windows print nothing."""
import sys

import numpy as np


def main():
    path, rate = sys.argv[1], int(sys.argv[2])
    tones = [float(f) for f in sys.argv[3:]]
    samples = np.fromfile(path, dtype="<i2").astype(np.float64) / 32768.0
    size = 256
    window = np.hanning(size)
    t = np.arange(size) / rate
    probes = [np.exp(-2j * np.pi * f * t) * window for f in tones]
    heard = []
    for start in range(0, len(samples) - size + 1, size):
        part = samples[start:start + size]
        if np.sqrt(np.mean(part * part)) < 0.01:
            continue
        strengths = [abs(np.dot(part, p)) for p in probes]
        heard.append("%g" % tones[int(np.argmax(strengths))])
    print(" ".join(heard))


main()
