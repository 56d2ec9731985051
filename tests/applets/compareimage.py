# Compares a picture an applet wrote with the picture its case expects: exact, or within a largest
# per-channel difference. On a difference it writes a difference image (each channel's difference, made
# eight times brighter) and exits with 1. Used by runapplet.cmake.
# Arguments: actual expected tolerance difference-image
import sys

from PIL import Image, ImageChops

actual, expected, tolerance, diffpath = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
got = Image.open(actual).convert("RGBA")
want = Image.open(expected).convert("RGBA")
if got.size != want.size:
    print(f"{actual} is {got.size[0]} x {got.size[1]}, expected {want.size[0]} x {want.size[1]}")
    sys.exit(1)
difference = ImageChops.difference(got, want)
worst = max(high for _, high in difference.getextrema())
if worst > tolerance:
    difference.point(lambda v: min(255, v * 8)).convert("RGB").save(diffpath)
    print(f"{actual} differs from {expected} by up to {worst} (tolerance {tolerance}); see {diffpath}")
    sys.exit(1)
