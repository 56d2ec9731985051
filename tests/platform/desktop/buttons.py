#!/usr/bin/python3
# Real X input over the buttons of the shown BGPic: the clicks of the headless end-to-end case
# tests/applets/event-buttons, made with xdotool on a GTK window, give the same messages in the same order.
# buttons.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys
import time

from playerwindow import start_player, window_or_exit

qvasm, player, source = sys.argv[1:4]
case = os.path.join(source, 'tests', 'applets', 'event-buttons')
with open('buttons.desc', 'w') as desc:
    desc.write('version 8 0\ntitle "Buttons"\nobjects\n'
               '    display 1 title "Buttons" width 640 height 480\n    end\nend\n')
subprocess.run([qvasm, '-a', 'buttons.desc', '-o', 'buttons.qva', os.path.join(case, 'applet.qvs')],
               check=True)
run = start_player(player, 'buttons.qva')
window = window_or_exit(run, 'Buttons')
time.sleep(0.5)


def xdo(*args):
    subprocess.run(['xdotool', *args], check=True)
    # A button's hit test reads where the pointer is when the click is handled: let each step arrive.
    time.sleep(0.3)


# The headless case's clicks: both buttons (the newer takes it), a press on the older one released outside
# it, and a click on the older one alone.
for x, y, action in ((15, 15, 'click'), (5, 5, 'mousedown'), (60, 40, 'mouseup'), (5, 5, 'click')):
    xdo('mousemove', '--window', window, str(x), str(y))
    xdo(action, '1')
# Ctrl-C ends the program, as it does by default.
xdo('windowfocus', window)
xdo('key', 'ctrl+c')
try:
    out, _ = run.communicate(timeout=10)
except subprocess.TimeoutExpired:
    run.kill()
    print('the player did not end on Ctrl-C; it printed', repr(run.communicate()[0]))
    sys.exit(1)
with open(os.path.join(case, 'expected.txt')) as f:
    expected = f.read().split('And Action!\n', 1)[1]
if out != expected:
    print('messages', repr(out), 'expected', repr(expected))
    sys.exit(1)
