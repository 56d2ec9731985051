#!/usr/bin/python3
"""Counts the text lines in each snapshot the applet saved (bands of rows with ink: the texts use only
letters of x-height, so lines never touch) and the words on each line (ink parted by more than 3 empty
columns), with Pillow and numpy."""
import numpy as np
from PIL import Image


def words_per_line(path):
    ink = np.asarray(Image.open(path).convert("L")) > 0
    rows = ink.any(axis=1)
    lines, y = [], 0
    while y < len(rows):
        if not rows[y]:
            y += 1
            continue
        top = y
        while y < len(rows) and rows[y]:
            y += 1
        words, gap = 0, 99
        for inked in ink[top:y].any(axis=0):
            if inked and gap > 3:
                words += 1
            gap = 0 if inked else gap + 1
        lines.append(words)
    return lines


for name in ("t100", "t113", "t100b", "t121", "g100", "g113", "p100", "p113", "tab100", "tab113", "kind", "one100", "oneshear"):
    found = words_per_line(name + ".png")
    print("%s: %d lines, words per line %s" % (name, len(found), " ".join(map(str, found))))
