#!/usr/bin/python3
# The README's first command on a desktop: the player, left to choose its back end with an X display at
# hand, shows the example applet's window with its gradient and ends as it does headless.
# example.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys
import time

from PIL import Image

from playerwindow import DEADLINE, find_window, gtk_complaints, start_player

qvasm, player, source = sys.argv[1:4]
example = os.path.join(source, 'examples', 'hello')
subprocess.run([qvasm, '-a', os.path.join(example, 'hello.desc'), '-o', 'hello.qva',
                os.path.join(example, 'hello.qvs')], check=True)
run = start_player(player, 'hello.qva')
window = find_window(run, 'Hello')
# The window comes up before the applet has drawn into it: take pictures until the gradient shows or
# the applet has ended and its window is gone.
LEFT, RIGHT = (0x10, 0x20, 0x40), (0x60, 0xA0, 0xFF)


def near(pixel, want):
    return max(abs(a - b) for a, b in zip(pixel, want)) <= 8


picture, left, right = None, None, None
deadline = time.monotonic() + DEADLINE
while window and run.alive() and time.monotonic() < deadline:
    # The window is unmapped as the applet ends.
    if subprocess.run(['import', '-window', window, 'example.png'], capture_output=True).returncode:
        break
    picture = Image.open('example.png').convert('RGB')
    # The gradient runs from 0x102040 on the left to 0x60A0FF on the right.
    left, right = picture.getpixel((0, 240)), picture.getpixel((639, 240))
    if picture.size == (640, 480) and near(left, LEFT) and near(right, RIGHT):
        break
out, ended = run.finish()
if not ended or out != 'Hello from QuarvellePlayer!\nThe numbers 1 to 10 add up to 55\n' or run.run.returncode:
    print('status', run.run.returncode, 'output', repr(out), 'standard error', run.errors())
    sys.exit(1)
if gtk_complaints(run):
    print('\n'.join(gtk_complaints(run)))
    sys.exit(1)
if not window or picture is None:
    print('no window "Hello" came up')
    sys.exit(1)
if picture.size != (640, 480) or not near(left, LEFT) or not near(right, RIGHT):
    print('window', picture.size, 'left', left, 'right', right)
    sys.exit(1)
