#!/usr/bin/python3
# The oracle of the desktop screenshots: the window as ImageMagick captured it must equal the view that the
# backing bitmap gives, pixel for pixel: black everywhere, the bitmap at the letterbox offset; with
# "stretched", the bitmap over the whole view, each view pixel the bitmap pixel under its centre.
# compare_shot.py SHOT.png BITMAP.rgb BITMAPWIDTH BITMAPHEIGHT VIEWWIDTH VIEWHEIGHT LEFT TOP [stretched]
import sys

import numpy as np
from PIL import Image

shot, raw = sys.argv[1], sys.argv[2]
bw, bh, vw, vh, left, top = (int(a) for a in sys.argv[3:9])
picture = np.frombuffer(open(raw, 'rb').read(), dtype=np.uint8).reshape(bh, bw, 3)
if sys.argv[9:] == ['stretched']:
    rows = (np.arange(vh) * 2 + 1) * bh // (2 * vh)
    columns = (np.arange(vw) * 2 + 1) * bw // (2 * vw)
    expected = picture[rows][:, columns]
else:
    expected = np.zeros((vh, vw, 3), dtype=np.uint8)
    expected[top:top + bh, left:left + bw] = picture[:vh - top, :vw - left]
got = np.asarray(Image.open(shot).convert('RGB'))
if got.shape != expected.shape:
    print(f'size {got.shape[1]}x{got.shape[0]}, expected {vw}x{vh}')
    sys.exit(1)
wrong = np.argwhere((got != expected).any(axis=2))
if len(wrong):
    y, x = wrong[0]
    print(f'{len(wrong)} pixels differ; first at {x},{y}: {tuple(got[y, x])}'
          f' instead of {tuple(expected[y, x])}')
    Image.fromarray(expected).save(shot.replace('.png', '-expected.png'))
    sys.exit(1)
