#!/bin/sh
# The case's sound, made by sox: 0.3 s of a 1000 Hz sine at half amplitude, 16-bit mono at 8000 Hz.
set -e
cd "$(dirname "$0")"
sox -D -n -r 8000 -c 1 -b 16 sine.wav synth 0.3 sine 1000 vol 0.5
