#!/usr/bin/python3
# Fills polygons with python3-opencv and prints each image as hex rows followed by a blank line.
# Standard input: one polygon a line, "width height linetype x0 y0 x1 y1 ...".
import sys

import cv2
import numpy as np

for line in sys.stdin:
    values = [int(v) for v in line.split()]
    if not values:
        continue
    w, h, linetype = values[:3]
    pts = np.array(values[3:], dtype=np.int32).reshape(-1, 2)
    img = np.zeros((h, w), dtype=np.uint8)
    cv2.fillPoly(img, [pts], 255, lineType=linetype)
    for row in img:
        print(row.tobytes().hex())
    print()
