#!/usr/bin/python3
"""Makes the case's two videos in OUTDIR: a CDXL of 24 chunks of 12,800 bytes (two seconds) whose 32 x 24
pictures are all palette colour 1, 0xF80 (0xFF8800), and an MP4 (ffmpeg) of two seconds of 32 x 24 in
0x3060C0. Each appears under its name only when complete."""
import os
import struct
import subprocess
import sys

out = sys.argv[1]
w, h, size = 32, 24, 12800
rowbytes = (w + 15) // 16 * 2
body = struct.pack(">2H", 0x0000, 0x0F80) + b"\xff" * (rowbytes * h)
header = struct.pack(">BBIIIHHBBHH8x", 1, 0, size, 0, 0, w, h, 0, 1, 4, 0)
chunk = header + body + bytes(size - len(header) - len(body))
with open(os.path.join(out, "part.cdxl"), "wb") as f:
    f.write(chunk * 24)
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x3060C0:size=32x24:rate=10:duration=2",
                "-c:v", "mpeg4", "-q:v", "1", os.path.join(out, "part.mp4")], check=True)
os.rename(os.path.join(out, "part.mp4"), os.path.join(out, "solid.mp4"))
os.rename(os.path.join(out, "part.cdxl"), os.path.join(out, "solid.cdxl"))
