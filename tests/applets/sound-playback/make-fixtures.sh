#!/bin/sh
# Makes the case's sounds with independent tools: a quarter second of a 440 Hz sine as unsigned 8-bit
# WAVE (sox) and a module of one looping square wave (the module tests' generator).
set -e
cd "$(dirname "$0")"
sox -D -n -r 8000 -c 1 -b 8 -e unsigned tone.wav synth 0.25 sine 440 vol 0.5
/usr/bin/python3 - <<'PY'
import sys
sys.path.insert(0, "../../media/modules")
import makemodule as m
data = bytes([0x60] * 32 + [0xA0] * 32)
open("square.mod", "wb").write(m.module([{(0, 0): m.note(428, 1)}], [m.looped(data)]))
PY
