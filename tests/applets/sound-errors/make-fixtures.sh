#!/bin/sh
# Makes the case's sound with sox: a tenth of a second of a 440 Hz sine, 16-bit mono WAVE.
set -e
cd "$(dirname "$0")"
sox -D -n -r 8000 -c 1 -b 16 tone.wav synth 0.1 sine 440 vol 0.5
