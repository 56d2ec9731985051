#!/usr/bin/python3
# Real X input over the buttons of the shown BGPic: the clicks of the headless end-to-end case
# tests/applets/event-buttons, made with xdotool on a GTK window, give the same messages in the same order.
# buttons.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys

from playerwindow import focus, gtk_complaints, start_player, window_or_exit

qvasm, player, source = sys.argv[1:4]
case = os.path.join(source, 'tests', 'applets', 'event-buttons')
with open('buttons.desc', 'w') as desc:
    desc.write('version 8 0\ntitle "Buttons"\nobjects\n'
               '    display 1 title "Buttons" width 640 height 480\n    end\nend\n')
subprocess.run([qvasm, '-a', 'buttons.desc', '-o', 'buttons.qva', os.path.join(case, 'applet.qvs')],
               check=True)
with open(os.path.join(case, 'expected.txt')) as f:
    expected = f.read().split('And Action!\n', 1)[1]
run = start_player(player, 'buttons.qva')
window = window_or_exit(run, 'Buttons')


def xdo(*args):
    subprocess.run(['xdotool', *args], check=True)


# The headless case's clicks: both buttons (the newer takes it), a press on the older one released outside
# it, and a click on the older one alone. A click's hit test takes the place its event carries, so each
# move is made whole (--sync) before its button; the messages a step gives are awaited before the next.
# The applet prints "ready" once its buttons are made and it waits for events.
steps = ((15, 15, 'click', 3), (5, 5, 'mousedown', 4), (60, 40, 'mouseup', 4), (5, 5, 'click', 6))
failures = []
if not run.wait_output('ready\n'):
    failures.append('the applet did not get ready; it printed %r' % run.output())
    steps = ()
for x, y, action, lines in steps:
    xdo('mousemove', '--window', window, '--sync', str(x), str(y))
    xdo(action, '1')
    want = ''.join(expected.splitlines(True)[:lines])
    if not run.wait_output(want):
        failures.append('after %s at %d,%d: printed %r, expected %r' % (action, x, y, run.output(), want))
        break
# Ctrl-C ends the program, as it does by default.
focus(window)
xdo('key', 'ctrl+c')
out, ended = run.finish()
if not ended:
    failures.append('the player did not end on Ctrl-C')
if out != expected:
    failures.append('messages %r expected %r' % (out, expected))
failures += gtk_complaints(run)
if failures:
    print('\n'.join(failures))
    print('standard error:', run.errors())
    sys.exit(1)
