#!/usr/bin/python3
# Text drawn with layers on, on a desktop window: ImageMagick's picture of the window, taken while nothing
# has repainted it since the text was drawn, equals the display's own snapshot and shows the text.
# textlayers_desktop.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys

import numpy as np
from PIL import Image

qvasm, player, source = sys.argv[1:4]
sys.path.insert(0, os.path.join(source, 'tests', 'platform', 'desktop'))
from playerwindow import start_player, stop_with, wait_for_end, wait_for_file, window_or_exit  # noqa: E402

for name in ('display.png', 'done.png', 'window.png', 'go', 'end'):
    if os.path.exists(name):
        os.remove(name)
with open('textlayers.desc', 'w') as desc:
    desc.write('version 8 0\ntitle "TextLayers"\nobjects\n'
               '    display 1 title "TextLayers" width 160 height 80 color 0x000000\n    end\nend\n')
subprocess.run([qvasm, '-a', 'textlayers.desc', '-o', 'textlayers.qva',
                os.path.join(source, 'tests', 'draw', 'text', 'textlayers.qvs')], check=True)
run = start_player(player, 'textlayers.qva')
window = window_or_exit(run, 'TextLayers')
open('go', 'w').close()
wait_for_file(run, 'done.png')
subprocess.run(['import', '-window', window, 'window.png'], check=True)
open('end', 'w').close()
wait_for_end(run)

shot = np.asarray(Image.open('window.png').convert('RGB')).astype(int)
display = np.asarray(Image.open('display.png').convert('RGB')).astype(int)
yellow = lambda p: (p[:, :, 0] > 200) & (p[:, :, 1] > 200) & (p[:, :, 2] < 60)  # noqa: E731
# The three texts: NPrint on the first line, Print on the second, TextOut at y = 60.
for name, top, bottom in (('NPrint', 0, 8), ('Print', 8, 16), ('TextOut', 60, 68)):
    if not yellow(display[top:bottom]).any():
        stop_with(run, 'the display snapshot lacks the %s text' % name)
if shot.shape != display.shape:
    stop_with(run, 'window %dx%d, display %dx%d'
              % (shot.shape[1], shot.shape[0], display.shape[1], display.shape[0]))
wrong = np.argwhere((shot != display).any(axis=2))
if len(wrong):
    y, x = wrong[0]
    stop_with(run, '%d pixels of the window differ from the display; first at %d,%d: %s instead of %s'
              % (len(wrong), x, y, tuple(shot[y, x]), tuple(display[y, x])))
