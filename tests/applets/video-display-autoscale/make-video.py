#!/usr/bin/python3
"""Makes the case's video in OUTDIR with ffmpeg: two seconds of 64 x 48 in 0x3060C0, as solid.mp4 only when
complete."""
import os
import subprocess
import sys

out = sys.argv[1]
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x3060C0:size=64x48:rate=10:duration=2",
                "-c:v", "mpeg4", "-q:v", "1", os.path.join(out, "part.mp4")], check=True)
os.rename(os.path.join(out, "part.mp4"), os.path.join(out, "solid.mp4"))
