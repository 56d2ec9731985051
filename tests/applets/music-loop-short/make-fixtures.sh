#!/bin/sh
# The case's music, made by sox: 2 s of a 440 Hz sine at half amplitude, mono Ogg Vorbis at 22050 Hz. Its
# stated length (44100 frames) runs past what decodes (43844 frames).
set -e
cd "$(dirname "$0")"
sox -D -n -r 22050 -c 1 tone.ogg synth 2 sine 440 vol 0.5
