#!/usr/bin/python3
"""Reads the GIF files the applet wrote with giftext (each image's rectangle, local colour table and
transparent index) and Pillow (the colours each frame shows), and compares the stream with SaveAnim's
file, which were made from the same frames."""
import re
import subprocess

from PIL import Image, ImageSequence


def images(name):
    """Each image's rectangle, colour table and transparent index (from the control block before it)."""
    text = subprocess.run(["giftext", "-c", name], capture_output=True, text=True, check=True).stdout
    parts = re.split(r"Image #\d+:", text)
    found = []
    for before, block in zip(parts, parts[1:]):
        rect = "{},{} {}x{}".format(*re.search(r"Left = (\d+), Top = (\d+), Width = (\d+), Height = (\d+)",
                                               block).groups())
        table = re.findall(r"\d+: (\w\w)h (\w\w)h (\w\w)h", block.split("GIF89")[0])
        pen = re.findall(r"Transparency on: (\w+)\s+DelayTime: \d+\s+Transparent Index: (\d+)", before)
        found.append((rect, " ".join("".join(c) for c in table),
                      pen[-1][1] if pen and pen[-1][0] == "yes" else "none"))
    return found


for name in ("stream.gif", "saved.gif", "picture.gif"):
    shown = []
    with Image.open(name) as im:
        for frame in ImageSequence.Iterator(im):
            shown.append(" ".join("%02x%02x%02x" % c for _, c in frame.convert("RGB").getcolors()))
    print(name, "shows", ", ".join(shown))
    for rect, table, pen in images(name):
        print(f"  image at {rect}, colours {table}, transparent {pen}")
with open("stream.gif", "rb") as a, open("saved.gif", "rb") as b:
    print("stream and SaveAnim files", "equal" if a.read() == b.read() else "differ")
