#!/usr/bin/python3
# Menus on a GTK window: the headless end-to-end case tests/applets/menu-select, driven with xdotool, gives
# the same messages; the title it sets is the window's name and the place it moves to is where X has it.
# menus.py QVASM PLAYER SOURCE_DIR
import os
import subprocess
import sys
import time

from playerwindow import DEADLINE, focus, gtk_complaints, start_player, window_or_exit

qvasm, player, source = sys.argv[1:4]
case = os.path.join(source, 'tests', 'applets', 'menu-select')
subprocess.run([qvasm, '-a', os.path.join(case, 'applet.desc'), '-o', 'menus.qva',
                os.path.join(case, 'applet.qvs')], check=True)
with open(os.path.join(case, 'expected.txt')) as f:
    expected = f.read().split('And Action!\n', 1)[1]
expected_lines = expected.splitlines(True)
run = start_player(player, 'menus.qva')
window = window_or_exit(run, 'Menus')


def output(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def key(name, lines):
    """Sends a key to the focused window and waits for the first lines of the expected messages."""
    focus(window)
    subprocess.run(['xdotool', 'key', name], check=True)
    want = ''.join(expected_lines[:lines])
    if not run.wait_output(want):
        failures.append('after %s: printed %r, expected %r' % (name, run.output(), want))
        return False
    return True


failures = []
# The applet prints "ready" once its menus are made and it waits for events.
if not run.wait_output('ready\n'):
    failures.append('the applet did not get ready; it printed %r' % run.output())
elif key('ctrl+o', 2):
    # The callback names the window and moves it before it prints: both are done when its line is here,
    # though X may still be applying them.
    deadline = time.monotonic() + DEADLINE
    while True:
        name = output('xdotool', 'getwindowname', window).strip()
        place = dict((part.strip() for part in line.split(':', 1))
                     for line in output('xwininfo', '-id', window).splitlines() if 'Absolute upper-left' in line)
        place = (place.get('Absolute upper-left X'), place.get('Absolute upper-left Y'))
        if (name, place) == ('Chosen', ('100', '200')) or time.monotonic() > deadline:
            break
        subprocess.run(['xdotool', 'sleep', '0.05'])
    if name != 'Chosen':
        failures.append('window name %r after SetTitle' % name)
    if place != ('100', '200'):
        failures.append('window at %r after MoveDisplay 100, 200' % (place,))
    # A picture of the window with the script's menu bar, for a reader of a failure.
    subprocess.run(['import', '-window', window, 'menus.png'])
    key('ctrl+g', 3) and key('ctrl+g', 4)
focus(window)
subprocess.run(['xdotool', 'key', 'ctrl+c'], check=True)
out, ended = run.finish()
if not ended:
    failures.append('the player did not end on Ctrl-C')
if out != expected:
    failures.append('messages %r expected %r' % (out, expected))
failures += gtk_complaints(run)
for failure in failures:
    print(failure)
if failures:
    print('standard error:', run.errors())
sys.exit(1 if failures else 0)
